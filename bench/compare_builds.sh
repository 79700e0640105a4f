#!/usr/bin/env bash
# Whole runs of knapsack from two or more builds on one generated input, the
# builds taking turns within each round (the first one first in odd rounds,
# last in even ones), so that a load that comes and goes on the machine falls
# on all of them alike. Prints a Markdown table: each build's median wall and
# CPU seconds, and its ratio to the first build: of the medians, and the
# median and range of the rounds' own ratios.
#
#   bench/compare_builds.sh [-n N] [-r ROUNDS] [-s SHAPE] [-c CPUS] BUILD_DIR...
#
#   -n N       item kinds (default 10000000)
#   -r ROUNDS  runs of each build (default 9)
#   -s SHAPE   a shape of gen_items (default random)
#   -c CPUS    run every command under `taskset -c CPUS` (e.g. 0,1)
#
# The first BUILD_DIR is configured with -DKNAPSACK_BENCH=ON (its gen_items
# and time_run are used); the others need only their knapsack. Standard input
# and output are regular files; the input is kept in the first build's
# bench-data.
set -euo pipefail
n=10000000
rounds=9
shape=random
cpus=
while getopts n:r:s:c: opt; do
  case $opt in
    n) n=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) shape=$OPTARG ;;
    c) cpus=$OPTARG ;;
    *) sed -n '/^#   bench/,/^# The first/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { echo "usage: compare_builds.sh [-n N] [-r ROUNDS] [-s SHAPE] [-c CPUS] BUILD_DIR..." >&2; exit 2; }
builds=()
for build in "$@"; do
  [ -x "$build/knapsack" ] || { echo "missing $build/knapsack" >&2; exit 2; }
  builds+=("$(cd "$build" && pwd)")
done
first=${builds[0]}
data="$first/bench-data"
mkdir -p "$data"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
input="$data/$shape-$n.txt"
[ -f "$input" ] || "$first/bench/gen_items" "$shape" "$n" > "$input"
cat "$input" > /dev/null  # into the page cache
on_cpus=()
[ -n "$cpus" ] && on_cpus=(taskset -c "$cpus")

# One run of build number $1's knapsack (counted from 1); appends "SECONDS
# CPU_SECONDS" to its log.
measure() {
  local seconds peak_kb code cpu
  read -r seconds peak_kb code cpu < <("${on_cpus[@]}" "$first/bench/time_run" "$input" "$data/out.txt" \
                                         "${builds[$1 - 1]}/knapsack")
  [ "$code" = 0 ] || echo "warning: exit code $code in build $1 (peak $peak_kb KB)" >&2
  echo "$seconds $cpu" >> "$logs/$1.log"
}
count=${#builds[@]}
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then order=$(seq "$count"); else order=$(seq "$count" -1 1); fi
  for b in $order; do measure "$b"; done
done

median() { sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }
echo "N = $n $shape, from a file; $(date -u +%Y-%m-%d); $(nproc --all) cores in the machine, ${cpus:+taskset -c $cpus: }$("${on_cpus[@]}" nproc) in the affinity mask; median of $rounds alternating rounds"
echo
echo "| build | wall (s) | CPU (s) | wall / first | per round: median, range | CPU / first | per round: median, range |"
echo "|---|---|---|---|---|---|---|"
b=0
for build in "$@"; do
  b=$((b + 1))
  wall=$(awk '{ print $1 }' "$logs/$b.log" | median)
  cpu=$(awk '{ print $2 }' "$logs/$b.log" | median)
  wall1=$(awk '{ print $1 }' "$logs/1.log" | median)
  cpu1=$(awk '{ print $2 }' "$logs/1.log" | median)
  rounds_of() {
    paste -d ' ' "$logs/$b.log" "$logs/1.log" | awk -v c="$1" '{ print $c / $(c + 2) }' > "$logs/r"
    m=$(median < "$logs/r")
    sort -n "$logs/r" | awk -v m="$m" 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f, %.3f-%.3f", m, lo, hi }'
  }
  printf '| %s | %.3f | %.3f | %.3f | %s | %.3f | %s |\n' "$build" "$wall" "$cpu" \
    "$(awk -v a="$wall" -v b="$wall1" 'BEGIN { print a / b }')" "$(rounds_of 1)" \
    "$(awk -v a="$cpu" -v b="$cpu1" 'BEGIN { print a / b }')" "$(rounds_of 2)"
done
