#!/bin/sh
# Whole runs of two builds of knapsack taking turns on the same generated
# inputs, standard output a regular file: from the file, and with -p from a
# pipe (cat FILE | knapsack). Within each round the two go one after the
# other, the first of them changing from round to round, so that a load that
# comes and goes on a shared machine falls on both alike. Prints a Markdown
# table: for each, the median wall and CPU seconds (user + system, the
# pipe's `cat` and shell included), and the ratios of the second build's
# medians to the first's, with the range of the rounds' own wall ratios.
#
#   bench/two_builds.sh [-n N] [-r ROUNDS] [-s SHAPES] [-c CPUS] [-p] [-o] BEFORE_DIR AFTER_DIR
#
#   -c CPUS   every run under `taskset -c CPUS`
#   -o        also each build pinned to one core, the next core of the
#             affinity mask each round, and the all-cores CPU over the mean
#             of those pinned runs' CPU (every core counted alike)
#
# Each DIR is a build configured with -DKNAPSACK_BENCH=ON; the inputs are
# kept in AFTER_DIR/bench-data.
set -eu
n=10000000
rounds=7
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
    *) sed -n '/^#   bench/,/^# Each DIR/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
a=$(cd "${1:?usage: two_builds.sh [options] BEFORE_DIR AFTER_DIR}" && pwd)
b=$(cd "${2:?usage: two_builds.sh [options] BEFORE_DIR AFTER_DIR}" && pwd)
data="$b/bench-data"
mkdir -p "$data"
out="$data/out.txt"
time_run="$b/bench/time_run"
on_cpus=
[ -n "$cpus" ] && on_cpus="taskset -c $cpus"
core_list=$($on_cpus sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{ print $2 }' | tr ',' '\n' |
  awk -F- '{ if (NF == 1) print $1; else for (c = $1; c <= $2; c++) print c }')
cores=$(echo "$core_list" | wc -l)

measure() {
  log=$1
  shift
  set -- $("$time_run" "$@")
  if [ "$3" != 0 ]; then echo "warning: exit code $3 in $log" >&2; fi
  echo "$1 $2 $4" >> "$log"
}
col_median() { awk -v c="$2" '{ print $c }' "$1" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
col_mean() { awk -v c="$2" '{ t += $c } END { printf "%.4f", t / NR }' "$1"; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.3f", x / y }'; }
spread() {
  paste -d ' ' "$1" "$2" | awk '{ r = $4 / $1; if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
    END { printf "%.2f-%.2f", lo, hi }'
}

# One turn of `kind` (file, pipe, one) for build directory $2 into log $3.
turn() {
  case $1 in
    file) measure "$3" "$input" "$out" $on_cpus "$2/knapsack" ;;
    pipe) measure "$3" - "$out" $on_cpus sh -c 'cat "$0" | exec "$1"' "$input" "$2/knapsack" ;;
    one) measure "$3" "$input" "$out" taskset -c "$core" "$2/knapsack" ;;
  esac
}

kinds=file
[ -n "$pipe" ] && kinds="$kinds pipe"
[ -n "$one" ] && kinds="$kinds one"
echo "N = $n; $(date -u '+%Y-%m-%d %H:%M UTC'); ${cpus:+taskset -c $cpus, }$cores cores; $rounds rounds, the builds taking turns; before $a, after $b"
echo
echo "| input | run | before (s) | after (s) | after / before | per round | CPU before (s) | CPU after (s) | CPU after / before |"
echo "|---|---|---|---|---|---|---|---|---|"
for shape in $shapes; do
  input="$data/$shape-$n.txt"
  [ -f "$input" ] || "$b/bench/gen_items" "$shape" "$n" > "$input"
  cat "$input" > /dev/null
  rm -f "$data"/*.log
  for round in $(seq "$rounds"); do
    core=$(echo "$core_list" | sed -n "$(( (round - 1) % cores + 1 ))p")
    for kind in $kinds; do
      if [ $((round % 2)) = 1 ]; then
        turn "$kind" "$a" "$data/$kind-a.log"
        turn "$kind" "$b" "$data/$kind-b.log"
      else
        turn "$kind" "$b" "$data/$kind-b.log"
        turn "$kind" "$a" "$data/$kind-a.log"
      fi
    done
  done
  for kind in $kinds; do
    wa=$(col_median "$data/$kind-a.log" 1)
    wb=$(col_median "$data/$kind-b.log" 1)
    ca=$(col_median "$data/$kind-a.log" 3)
    cb=$(col_median "$data/$kind-b.log" 3)
    echo "| $shape | $kind | $wa | $wb | $(ratio "$wb" "$wa") | $(spread "$data/$kind-a.log" "$data/$kind-b.log") | $ca | $cb | $(ratio "$cb" "$ca") |"
  done
  if [ -n "$one" ]; then
    for side in a b; do
      echo "| $shape | CPU / mean core, $side | | | $(ratio "$(col_median "$data/file-$side.log" 3)" "$(col_mean "$data/one-$side.log" 3)") | | | | |"
    done
  fi
done
