#!/bin/sh
# Whole runs of knapsack against the plain standard-library baseline and the
# I/O floor (cat FILE > /dev/null), on generated inputs read from a regular
# file. Prints a Markdown table: wall seconds (best of RUNS) and knapsack's
# peak resident memory against the goal 1.10 x 16 x (N+1) bytes + 8 MiB.
#
#   bench/run_bench.sh BUILD_DIR [N] [SHAPES] [RUNS]
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON. Inputs are kept in
# BUILD_DIR/bench-data. Standard output goes to a regular file: /dev/null is a
# character device, to which every prompt is written at once.
set -eu
build=$1
n=${2:-10000000}
shapes=${3:-"random decimal ascending descending equal few"}
runs=${4:-3}
data="$build/bench-data"
mkdir -p "$data"
out="$data/out.txt"

now_ms() { date +%s%N | cut -b1-13; }

# Best wall time in seconds of "$@" with stdin from $input, over $runs runs;
# the largest peak resident memory of the runs is left in $data/peak.txt.
best_of() {
  best=
  peak=0
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$data/time.txt" "$@" < "$input" > "$out" 2> /dev/null || true
    read -r secs peak_kb < "$data/time.txt"
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc)" = 1 ]; then best=$secs; fi
    [ "$peak_kb" -gt "$peak" ] && peak=$peak_kb
  done
  echo "$peak" > "$data/peak.txt"
  echo "$best"
}

floor_of() {
  best=
  for _ in $(seq "$runs"); do
    t0=$(now_ms)
    cat "$input" > /dev/null
    t1=$(now_ms)
    secs=$(echo "scale=3; ($t1 - $t0) / 1000" | bc)
    if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc)" = 1 ]; then best=$secs; fi
  done
  echo "$best"
}

goal_kb=$(echo "(1.10 * 16 * ($n + 1) + 8 * 1048576) / 1024" | bc)
echo "N = $n, $(nproc) cores, best of $runs runs; memory goal $goal_kb KB"
echo
echo "| input | file MB | cat (s) | baseline (s) | knapsack (s) | knapsack / baseline | knapsack peak KB | within goal |"
echo "|---|---|---|---|---|---|---|---|"
for shape in $shapes; do
  input="$data/$shape-$n.txt"
  [ -f "$input" ] || "$build/bench/gen_items" "$shape" "$n" > "$input"
  mb=$(( $(stat -L -c %s "$input") / 1000000 ))
  cat "$input" > /dev/null  # into the page cache
  floor=$(floor_of)
  base=$(best_of "$build/bench/baseline")
  mine=$(best_of "$build/knapsack")
  peak_kb=$(cat "$data/peak.txt")
  ratio=$(echo "scale=2; $mine / $base" | bc)
  within=no
  [ "$peak_kb" -le "$goal_kb" ] && within=yes
  echo "| $shape | $mb | $floor | $base | $mine | $ratio | $peak_kb | $within |"
done
