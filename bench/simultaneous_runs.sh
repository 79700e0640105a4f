#!/bin/sh
# Many knapsack runs at once, as on a machine shared with other work: JOBS
# runs of N kinds started together (held at a gate, then let go by one
# write), each free to use every core ("free"), against the same JOBS runs
# each pinned to a core of its own ("pinned", `time_run -c`, as with
# `taskset -c`; job k on core k modulo the cores). The two take
# turns, round by round, each first in every other round; each figure is the
# median over the rounds. The figure that counts is when the last run of a
# batch ends, counted from the start of the batch; beside it, the CPU
# seconds (user + system) of all the batch's knapsack processes together.
#
# With -a, each round also runs one knapsack alone, pinned to a core (the
# next core each round): what the pinned batch's runs cost in CPU over JOBS
# times that run is what the runs' sharing of the machine (its memory, its
# caches) costs the same work, one thread each. A run spread over every core
# shares the machine with itself in the same way, so this is the floor of
# its CPU over that of the run alone on one core.
#
#   bench/simultaneous_runs.sh [-n N] [-r ROUNDS] [-j JOBS] [-s SHAPE] [-a] BUILD_DIR
#
#   -n N       item kinds per run (default 1000000)
#   -r ROUNDS  batches of each kind (default 7)
#   -j JOBS    runs per batch (default: the cores, `nproc`)
#   -s SHAPE   input shape of bench/gen_items (default random)
#   -a         also one run alone each round, pinned (see above)
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON. The input is kept
# in BUILD_DIR/bench-data; every run reads it and writes an output file of
# its own there.
set -eu
n=1000000
rounds=7
jobs=$(nproc)
shape=random
alone=
while getopts n:r:j:s:a opt; do
  case $opt in
    n) n=$OPTARG ;;
    r) rounds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    s) shape=$OPTARG ;;
    a) alone=yes ;;
    *) sed -n '/^#   bench/,/^# BUILD_DIR/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:?usage: simultaneous_runs.sh [-n N] [-r ROUNDS] [-j JOBS] [-s SHAPE] [-a] BUILD_DIR}
build=$(cd "$build" && pwd)
data="$build/bench-data"
mkdir -p "$data"
knapsack="$build/knapsack"
time_run="$build/bench/time_run"
for exe in "$knapsack" "$time_run" "$build/bench/gen_items"; do
  [ -x "$exe" ] || { echo "missing $exe (configure with -DKNAPSACK_BENCH=ON and build)" >&2; exit 2; }
done
input="$data/$shape-$n.txt"
[ -f "$input" ] || "$build/bench/gen_items" "$shape" "$n" > "$input"
cat "$input" > /dev/null  # into the page cache
cores=$(nproc)
gate="$data/simultaneous-gate"
rm -f "$gate"
mkfifo "$gate"

now() { date +%s.%N; }
median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# One batch: $1 is "free" or "pinned". Appends the seconds from the batch's
# start to the end of its last run, and the CPU seconds of all its runs, to
# $data/simultaneous-$1.log.
batch() {
  mode=$1
  rm -f "$data"/simultaneous-job-*.txt
  # Every run waits at the gate, started and its input and output open, and
  # one write lets them all go at once: started one after another by the
  # shell, they came a few milliseconds apart, and the first ones had the
  # machine to themselves for a part of their runs.
  exec 3<> "$gate"
  k=0
  while [ "$k" -lt "$jobs" ]; do
    if [ "$mode" = pinned ]; then pin="-c $((k % cores))"; else pin=; fi
    # shellcheck disable=SC2086
    "$time_run" -g "$gate" $pin "$input" "$data/simultaneous-out-$k.txt" "$knapsack" \
      > "$data/simultaneous-job-$k.txt" 3>&- &
    k=$((k + 1))
  done
  sleep 0.3
  start=$(now)
  head -c "$jobs" /dev/zero >&3
  wait
  end=$(now)
  exec 3>&-
  cat "$data"/simultaneous-job-*.txt | awk -v s="$start" -v e="$end" -v out="$data/simultaneous-$mode.log" '
    $3 != 0 { print "warning: exit code " $3 > "/dev/stderr" }
    { cpu += $4 }
    END { printf "%.4f %.4f\n", e - s, cpu >> out }'
}

rm -f "$data"/simultaneous-free.log "$data"/simultaneous-pinned.log "$data"/simultaneous-alone.log
round=0
for _ in $(seq "$rounds"); do
  # Each kind of batch first in every other round: the batch that follows
  # another starts on a machine the other just left (its caches, the cores'
  # clocks), and neither kind should always be the one that does.
  if [ $((round % 2)) -eq 0 ]; then
    batch free
    batch pinned
  else
    batch pinned
    batch free
  fi
  if [ -n "$alone" ]; then
    "$time_run" -c $((round % cores)) "$input" "$data/simultaneous-out-0.txt" "$knapsack" |
      awk '{ printf "%.4f %.4f\n", $1, $4 }' >> "$data/simultaneous-alone.log"
  fi
  round=$((round + 1))
done
rm -f "$data"/simultaneous-out-*.txt "$data"/simultaneous-job-*.txt "$gate"

free=$(median "$data/simultaneous-free.log")
pinned=$(median "$data/simultaneous-pinned.log")
cpu_of() { awk '{ print $2 }' "$1" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
echo "N = $n; $jobs runs at once; $(date -u +%Y-%m-%d); $cores cores; median of $rounds alternating rounds"
echo
echo "| batch | last run ends (s) | CPU, all runs (s) |"
echo "|---|---|---|"
echo "| free | $free | $(cpu_of "$data/simultaneous-free.log") |"
echo "| pinned one to a core | $pinned | $(cpu_of "$data/simultaneous-pinned.log") |"
if [ -n "$alone" ]; then
  echo "| one run alone, pinned | $(median "$data/simultaneous-alone.log") | $(cpu_of "$data/simultaneous-alone.log") |"
fi
echo
echo "free / pinned: $(ratio "$free" "$pinned") (per round: $(paste -d ' ' "$data/simultaneous-free.log" \
  "$data/simultaneous-pinned.log" | awk '{ r = $1 / $3; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%.3f-%.3f", lo, hi }'))"
if [ -n "$alone" ]; then
  echo "pinned batch CPU / ($jobs x one run alone): $(ratio "$(cpu_of "$data/simultaneous-pinned.log")" \
    "$(awk -v j="$jobs" -v c="$(cpu_of "$data/simultaneous-alone.log")" 'BEGIN { print j * c }')") (per round: \
$(paste -d ' ' "$data/simultaneous-pinned.log" "$data/simultaneous-alone.log" | awk -v j="$jobs" '
    { r = $2 / (j * $4); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%.3f-%.3f", lo, hi }'))"
fi
