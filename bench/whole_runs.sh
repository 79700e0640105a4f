#!/bin/sh
# Whole runs of knapsack side by side with the plain programs (plain_sort:
# std::sort; plain_par_sort: the parallel std::sort), on generated inputs with
# standard input and output regular files. The programs take turns within each
# round, so that a load that comes and goes on the machine falls on all of
# them alike; each figure is the median of the rounds. Prints a Markdown table
# with the ratios knapsack / plain and knapsack / parallel and knapsack's peak
# resident memory against the goal 1.10 x 16 x (N+1) bytes + 8 MiB; beside
# knapsack / plain, the range of that ratio over the single rounds; beside
# knapsack's wall time, the CPU seconds (user + system) of its process.
#
#   bench/whole_runs.sh [-n N] [-r ROUNDS] [-s SHAPES] [-c CPUS] [-p] [-o] BUILD_DIR
#
#   -n N       item kinds (default 10000000)
#   -r ROUNDS  runs of each program (default 5)
#   -s SHAPES  default "random decimal ascending descending equal few"
#   -c CPUS    run every command under `taskset -c CPUS` (e.g. 0,1), a pipeline
#              as a whole
#   -p         also knapsack from a pipe (cat FILE | knapsack) and the bare
#              transport (cat FILE | dd of=/dev/null bs=1M), with the pipe's
#              allowance: max(15% of the file run, 1.5 x the transport); the
#              pipe run's CPU seconds include those of `cat` and the shell
#   -o         also knapsack pinned to one core in each round, the next core
#              of the affinity mask each round (0, 1, 2, ...): its wall and
#              CPU seconds, and knapsack's CPU seconds over those of the
#              pinned run, with the range of that ratio over the rounds. On a
#              virtual machine the same one-core run has been seen to take
#              1.1 s on one core and 1.7 s on another in the same minute,
#              and a core to change from one to the other within the hour,
#              while a loop of arithmetic took the same time on every core:
#              the run on all cores has all of them, and so must its
#              reference. Beside the median, the CPU over the pinned runs'
#              mean ("mean core"): with as many rounds as cores, every core
#              counts once, fast and slow, as in the run that has them all,
#              where a median picks whichever core sits in the middle. The
#              pinned run comes right after the all-cores one, and a run
#              that is not measured follows the parallel sort: on a virtual
#              machine the run after it paid for backing again the pages
#              it gave back
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON. Inputs are kept in
# BUILD_DIR/bench-data (N = 10^7: about 650 MB for the six shapes).
set -eu
n=10000000
rounds=5
shapes="random decimal ascending descending equal few"
cpus=
pipe=
one=
while getopts n:r:s:c:po opt; do
  case $opt in
    n) n=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) shapes=$OPTARG ;;
    c) cpus=$OPTARG ;;
    p) pipe=yes ;;
    o) one=yes ;;
    *) sed -n '/^#   bench/,/^# BUILD_DIR/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:?usage: whole_runs.sh [-n N] [-r ROUNDS] [-s SHAPES] [-c CPUS] [-p] [-o] BUILD_DIR}
build=$(cd "$build" && pwd)
data="$build/bench-data"
mkdir -p "$data"
out="$data/out.txt"
knapsack="$build/knapsack"
plain="$build/bench/plain_sort"
par="$build/bench/plain_par_sort"
time_run="$build/bench/time_run"
for exe in "$knapsack" "$plain" "$par" "$time_run" "$build/bench/gen_items"; do
  [ -x "$exe" ] || { echo "missing $exe (configure with -DKNAPSACK_BENCH=ON and build)" >&2; exit 2; }
done
on_cpus=
[ -n "$cpus" ] && on_cpus="taskset -c $cpus"

# One run of "$@" with stdin from $1 and stdout to $2 ("-": left alone);
# appends "SECONDS PEAK_KB CPU_SECONDS" to the file $3.
measure() {
  log=$1
  shift
  set -- $("$time_run" "$@")
  if [ "$3" != 0 ]; then echo "warning: exit code $3 in $log" >&2; fi
  echo "$1 $2 $4" >> "$log"
}

median() { sort -n "$1" | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
cpu_median() { awk '{ print $3 }' "$1" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
cpu_mean() { awk '{ t += $3 } END { printf "%.4f", t / NR }' "$1"; }
peak() { awk '$2 > p { p = $2 } END { print p }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# The lowest and highest of the rounds' own ratios of the logs $1 and $2, of
# their column $3 (1: seconds, 3: CPU seconds): how much the load on the
# machine moved the figure.
spread() {
  paste -d ' ' "$1" "$2" | awk -v c="$3" '{ r = $c / $(c + 3); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%.2f-%.2f", lo, hi }'
}
# The cores of the affinity mask, one per line.
mask_cores() {
  $on_cpus sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{ print $2 }' | tr ',' '\n' |
    awk -F- '{ if (NF == 1) print $1; else for (c = $1; c <= $2; c++) print c }'
}

cores=$($on_cpus nproc)
core_list=$(mask_cores)
goal_kb=$(awk -v n="$n" 'BEGIN { printf "%d", (1.10 * 16 * (n + 1) + 8 * 1048576) / 1024 }')
echo "N = $n; $(date -u +%Y-%m-%d); $(nproc --all) cores in the machine, ${cpus:+taskset -c $cpus: }$cores in the affinity mask (knapsack and TBB size their threads from it); median of $rounds alternating rounds; knapsack peak goal $goal_kb KB"
echo
header="| input | MB | knapsack (s) | CPU (s) | plain (s) | parallel (s) | knapsack / plain | per round | knapsack / parallel | peak KB | in goal |"
rule="|---|---|---|---|---|---|---|---|---|---|---|"
if [ -n "$pipe" ]; then
  header="$header from a pipe (s) | pipe CPU (s) | pipe - file (s) | transport (s) | allowed (s) |"
  rule="$rule---|---|---|---|---|"
fi
if [ -n "$one" ]; then
  header="$header one core (s) | one core CPU (s) | CPU / one core | per round | one core CPU, mean (s) | CPU / mean core |"
  rule="$rule---|---|---|---|---|---|"
fi
echo "$header"
echo "$rule"
for shape in $shapes; do
  input="$data/$shape-$n.txt"
  [ -f "$input" ] || "$build/bench/gen_items" "$shape" "$n" > "$input"
  mb=$(( $(stat -L -c %s "$input") / 1000000 ))
  cat "$input" > /dev/null  # into the page cache
  rm -f "$data"/*.log
  for round in $(seq "$rounds"); do
    measure "$data/knapsack.log" "$input" "$out" $on_cpus "$knapsack"
    if [ -n "$one" ]; then
      core=$(echo "$core_list" | sed -n "$(( (round - 1) % cores + 1 ))p")
      measure "$data/one.log" "$input" "$out" taskset -c "$core" "$knapsack"
    fi
    measure "$data/plain.log" "$input" "$out" $on_cpus "$plain"
    measure "$data/par.log" "$input" "$out" $on_cpus "$par"
    # Not measured: on a virtual machine the run after the parallel sort
    # paid for backing again the pages that sort gave back (0.3 s of system
    # time for 10^7 kinds, a run's own time several times over), whichever
    # program it was.
    "$time_run" "$input" "$out" $on_cpus "$knapsack" > /dev/null
    if [ -n "$pipe" ]; then
      measure "$data/pipe.log" - "$out" $on_cpus sh -c 'cat "$0" | exec "$1"' "$input" "$knapsack"
      measure "$data/transport.log" - - $on_cpus sh -c 'cat "$0" | dd of=/dev/null bs=1M' "$input"
    fi
  done
  mine=$(median "$data/knapsack.log")
  base=$(median "$data/plain.log")
  fast=$(median "$data/par.log")
  peak_kb=$(peak "$data/knapsack.log")
  within=no
  [ "$peak_kb" -le "$goal_kb" ] && within=yes
  mine_cpu=$(cpu_median "$data/knapsack.log")
  row="| $shape | $mb | $mine | $mine_cpu | $base | $fast | $(ratio "$mine" "$base") | $(spread "$data/knapsack.log" "$data/plain.log" 1) | $(ratio "$mine" "$fast") | $peak_kb | $within |"
  if [ -n "$pipe" ]; then
    piped=$(median "$data/pipe.log")
    bare=$(median "$data/transport.log")
    extra=$(awk -v p="$piped" -v f="$mine" 'BEGIN { printf "%.3f", p - f }')
    allowed=$(awk -v f="$mine" -v t="$bare" 'BEGIN { a = 0.15 * f; b = 1.5 * t; printf "%.3f", (a > b ? a : b) }')
    row="$row $piped | $(cpu_median "$data/pipe.log") | $extra | $bare | $allowed |"
  fi
  if [ -n "$one" ]; then
    one_cpu=$(cpu_median "$data/one.log")
    one_mean=$(cpu_mean "$data/one.log")
    row="$row $(median "$data/one.log") | $one_cpu | $(ratio "$mine_cpu" "$one_cpu") | $(spread "$data/knapsack.log" "$data/one.log" 3) | $one_mean | $(ratio "$mine_cpu" "$one_mean") |"
  fi
  echo "$row"
done
