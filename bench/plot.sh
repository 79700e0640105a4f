#!/usr/bin/env bash
# Plots of whole runs: wall time against N (10^5 to 3*10^7) on log-log axes
# for knapsack and the plain programs (plain_sort: std::sort; plain_par_sort:
# the parallel std::sort), one panel each for random and ascending input, on
# all cores and on two. Writes the measurements as CSV and the plot as SVG.
#
#   bench/plot.sh BUILD_DIR [OUT_DIR] [ROUNDS]
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON; OUT_DIR defaults
# to docs/plots (whole_runs.csv, whole_runs.svg); each point is the median of
# ROUNDS runs (default 3). A plain program that is not built is left out.
# Needs gnuplot (gnuplot-nox) and taskset. Inputs are kept in
# BUILD_DIR/bench-data (about 1.5 GB at 3*10^7 for the two shapes).
set -euo pipefail
build=${1:?usage: bench/plot.sh BUILD_DIR [OUT_DIR] [ROUNDS]}
out_dir=${2:-docs/plots}
rounds=${3:-3}
sizes=${KNAPSACK_PLOT_SIZES:-"100000 300000 1000000 3000000 10000000 30000000"}
data=$build/bench-data
mkdir -p "$data" "$out_dir"
csv=$out_dir/whole_runs.csv

programs=()
for p in knapsack:"$build/knapsack" plain_sort:"$build/bench/plain_sort" \
         plain_par_sort:"$build/bench/plain_par_sort"; do
  [ -x "${p#*:}" ] && programs+=("$p")
done
all_cores=$(nproc)
machine=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)

# Wall seconds of one run of $1 with standard input $2 and standard output a
# regular file (a character device would get every prompt written at once).
wall() {
  local start end
  start=$(date +%s%N)
  "${@:3}" "$1" < "$2" > "$data/plot-out.txt" 2> /dev/null || true
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

echo "shape,cores,program,n,seconds" > "$csv"
for shape in random ascending; do
  for n in $sizes; do
    input=$data/$shape-$n.txt
    [ -f "$input" ] || "$build/bench/gen_items" "$shape" "$n" > "$input"
    cat "$input" > /dev/null  # into the page cache
    for cores in "$all_cores" 2; do
      pin=()
      [ "$cores" = "$all_cores" ] || pin=(taskset -c 0,1)
      for p in "${programs[@]}"; do
        median=$(for _ in $(seq "$rounds"); do wall "${p#*:}" "$input" "${pin[@]}"; done \
                 | sort -n | sed -n "$(( (rounds + 1) / 2 ))p")
        echo "$shape,$cores,${p%%:*},$n,$median" | tee -a "$csv"
      done
    done
  done
done

svg=$out_dir/whole_runs.svg
{
  echo "set terminal svg size 1000,800 font 'sans,11' background rgb 'white'"
  echo "set output '$svg'"
  echo "set datafile separator ','"
  echo "set logscale xy; set format x '10^{%T}'; set grid"
  echo "set xlabel 'item kinds N'; set ylabel 'wall seconds (median of $rounds)'"
  echo "set key top left"
  echo "set multiplot layout 2,2 title 'Whole runs from a regular file: $machine, $all_cores cores'"
  for shape in random ascending; do
    for cores in "$all_cores" 2; do
      echo "set title '$shape input, $cores cores'"
      plot="plot"
      for p in "${programs[@]}"; do
        name=${p%%:*}
        plot+=" '< grep \"^$shape,$cores,$name,\" $csv' using 4:5 with linespoints title '$name',"
      done
      echo "${plot%,}"
    done
  done
  echo "unset multiplot"
} | gnuplot
echo "wrote $csv and $svg"
