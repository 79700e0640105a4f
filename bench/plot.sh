#!/usr/bin/env bash
# The two plots of docs/performance.md, from measured runs, each as CSV (the
# data) and SVG (gnuplot), on all cores and on two (`taskset -c 0,1`):
#
# whole_runs: wall time against N (10^5 to 3*10^7) on log-log axes for
#   knapsack and the plain programs (plain_sort: std::sort; plain_par_sort:
#   the parallel std::sort), one panel each for random and ascending input.
# phases: where the time of one run of N = 10^7 random kinds goes (bench/
#   phases): CPU seconds of all threads per phase (reading and conversion,
#   output writes, ordering, fill), the wall time of the critical path split
#   by phase, knapsack's own whole run, and the floors: `cat FILE > /dev/null`
#   and the plainest tokenizer (bench/tokenize_floor).
#
#   bench/plot.sh BUILD_DIR [OUT_DIR] [ROUNDS]
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON; OUT_DIR defaults
# to docs/plots (whole_runs.csv/.svg, phases.csv/.svg); each figure is the
# median of ROUNDS runs (default 3). A plain program that is not built is left
# out. Environment: KNAPSACK_PLOTS (default "whole_runs phases") picks the
# plots; KNAPSACK_PLOT_SIZES the N of the first; KNAPSACK_PHASES_N the N of
# the second. Needs gnuplot (gnuplot-nox), taskset and bc. Inputs are kept in
# BUILD_DIR/bench-data (about 1.5 GB at 3*10^7 for the two shapes).
set -euo pipefail
build=${1:?usage: bench/plot.sh BUILD_DIR [OUT_DIR] [ROUNDS]}
out_dir=${2:-docs/plots}
rounds=${3:-3}
plots=${KNAPSACK_PLOTS:-"whole_runs phases"}
sizes=${KNAPSACK_PLOT_SIZES:-"100000 300000 1000000 3000000 10000000 30000000"}
phases_n=${KNAPSACK_PHASES_N:-10000000}
data=$build/bench-data
mkdir -p "$data" "$out_dir"

all_cores=$(nproc)
machine=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)
# What the figures were taken under: the machine may be shared.
start_load=$(cut -d' ' -f1 /proc/loadavg)
conditions() {
  echo "$(date -u +%Y-%m-%d), load average $start_load at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"
}

# The input of shape $1 and size $2, generated once.
input_for() {
  local input=$data/$1-$2.txt
  [ -f "$input" ] || "$build/bench/gen_items" "$1" "$2" > "$input"
  cat "$input" > /dev/null  # into the page cache
  echo "$input"
}

# N as a power of ten when it is one: 10000000 -> 10^7 (gnuplot's superscript).
power_label() {
  echo "$1" | sed -E 's/^1(0+)$/10^{\1}/; s/^3(0+)$/3·10^{\1}/' | awk -F'[{}]' 'NF == 1 { print; next }
    { print $1 "{" length($2) "}" }'
}

# The median of the numbers on standard input, one a line.
median() {
  sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# Wall seconds of one run of $1 with standard input $2 and standard output a
# regular file (a character device would get every prompt written at once).
wall() {
  local start end
  start=$(date +%s%N)
  "${@:3}" "$1" < "$2" > "$data/plot-out.txt" 2> /dev/null || true
  end=$(date +%s%N)
  printf '%.4f\n' "$(echo "scale=4; ($end - $start) / 1000000000" | bc)"
}

whole_runs() {
  local csv=$out_dir/whole_runs.csv svg=$out_dir/whole_runs.svg programs=() p shape n input cores pin
  for p in knapsack:"$build/knapsack" plain_sort:"$build/bench/plain_sort" \
           plain_par_sort:"$build/bench/plain_par_sort"; do
    [ -x "${p#*:}" ] && programs+=("$p")
  done
  echo "shape,cores,program,n,seconds" > "$csv"
  for shape in random ascending; do
    for n in $sizes; do
      input=$(input_for "$shape" "$n")
      for cores in "$all_cores" 2; do
        pin=()
        [ "$cores" = "$all_cores" ] || pin=(taskset -c 0,1)
        for p in "${programs[@]}"; do
          echo "$shape,$cores,${p%%:*},$n,$(for _ in $(seq "$rounds"); do
            wall "${p#*:}" "$input" "${pin[@]}"; done | median)" | tee -a "$csv"
        done
      done
    done
  done
  {
    echo "set terminal svg size 1000,800 font 'sans,11' background rgb 'white'"
    echo "set output '$svg'"
    echo "set datafile separator ','"
    echo "set logscale xy; set format x '10^{%T}'; set grid; set autoscale xfix; set offsets graph 0.04, graph 0.04"
    echo "set xlabel 'item kinds N'; set ylabel 'wall seconds (median of $rounds)'"
    echo "set key top left"
    echo "set multiplot layout 2,2 title \"Whole runs from a regular file: $machine, $all_cores cores\\n($(conditions))\""
    for shape in random ascending; do
      for cores in "$all_cores" 2; do
        echo "set title '$shape input, $cores cores'"
        local plot="plot" name
        for p in "${programs[@]}"; do
          name=${p%%:*}
          plot+=" '< grep \"^$shape,$cores,$name,\" $csv' using 4:5 with linespoints title '$name' noenhanced,"
        done
        echo "${plot%,}"
      done
    done
    echo "unset multiplot"
  } | gnuplot
  echo "wrote $csv and $svg"
}

# The figures of one phases run, as "KIND,PHASE,SECONDS" lines, with the
# whole run of knapsack and the floors after them.
phases_round() {
  local input=$1 pin=("${@:2}")
  "${pin[@]}" "$build/bench/phases" < "$input" 2>&1 > "$data/plot-out.txt"
  echo "wall,knapsack_run,$("${pin[@]}" "$build/bench/time_run" "$input" "$data/plot-out.txt" \
    "$build/knapsack" | cut -d' ' -f1)"
  echo "floor,cat,$("${pin[@]}" "$build/bench/time_run" "$input" /dev/null cat | cut -d' ' -f1)"
  echo "floor,tokenizer,$("${pin[@]}" "$build/bench/time_run" "$input" /dev/null \
    "$build/bench/tokenize_floor" | cut -d' ' -f1)"
}

phases() {
  local csv=$out_dir/phases.csv svg=$out_dir/phases.svg input cores pin rows
  input=$(input_for random "$phases_n")
  echo "cores,n,kind,phase,seconds" > "$csv"
  for cores in "$all_cores" 2; do
    pin=()
    [ "$cores" = "$all_cores" ] || pin=(taskset -c 0,1)
    rows=$(for _ in $(seq "$rounds"); do phases_round "$input" "${pin[@]}"; done)
    # The median of each figure over the rounds, in the order of the first.
    echo "$rows" | awk -F, -v cores="$cores" -v n="$phases_n" '
      { key = $1 "," $2; if (!(key in count)) order[++keys] = key; v[key, ++count[key]] = $3 }
      END {
        for (k = 1; k <= keys; ++k) {
          key = order[k]; m = count[key]
          for (i = 1; i <= m; ++i) s[i] = v[key, i]
          for (i = 2; i <= m; ++i) for (j = i; j > 1 && s[j - 1] > s[j]; --j) { t = s[j]; s[j] = s[j - 1]; s[j - 1] = t }
          print cores "," n "," key "," s[int((m + 1) / 2)]
        }
      }' | tee -a "$csv"
  done

  # One data block per panel: x, bottom, top, colour, label above the bar.
  # The critical path is a stack of its phases' wall times, the item loop
  # split into its output writes and the rest, reading and conversion.
  local dat=$data/phases-plot.dat
  awk -F, 'NR > 1 { f[$1, $3 "," $4] = $5; if (!($1 in seen)) { seen[$1]; c[++nc] = $1 } }
    function bar(x, top, colour, text) { printf "%g 0 %.4f %d \"%s\"\n", x, top, colour, text }
    END {
      for (p = 1; p <= nc; ++p) {
        k = c[p]
        bar(0, f[k, "cpu,reading"], 1, sprintf("%.2f", f[k, "cpu,reading"]))
        bar(1, f[k, "cpu,writes"], 2, sprintf("%.2f", f[k, "cpu,writes"]))
        bar(2, f[k, "cpu,ordering"], 3, sprintf("%.2f", f[k, "cpu,ordering"]))
        bar(3, f[k, "cpu,fill"], 4, sprintf("%.2f", f[k, "cpu,fill"]))
        writes = f[k, "wall,writes"]; reading = f[k, "wall,item_loop"] - writes
        y = 0
        printf "5 %.4f %.4f 1 \"\"\n", y, y + reading; y += reading
        printf "5 %.4f %.4f 2 \"\"\n", y, y + writes; y += writes
        printf "5 %.4f %.4f 3 \"\"\n", y, y + f[k, "wall,ordering"]; y += f[k, "wall,ordering"]
        printf "5 %.4f %.4f 4 \"\"\n", y, y + f[k, "wall,fill"]; y += f[k, "wall,fill"]
        printf "5 %.4f %.4f 5 \"%.2f\"\n", y, f[k, "wall,critical_path"], f[k, "wall,critical_path"]
        bar(6, f[k, "wall,knapsack_run"], 6, sprintf("%.2f", f[k, "wall,knapsack_run"]))
        bar(8, f[k, "floor,cat"], 7, sprintf("%.3f", f[k, "floor,cat"]))
        bar(9, f[k, "floor,tokenizer"], 7, sprintf("%.2f", f[k, "floor,tokenizer"]))
        printf "\n\n"
      }
    }' "$csv" > "$dat"
  local top
  top=$(awk 'NF >= 3 { if ($3 > m) m = $3 } END { print m * 1.15 }' "$dat")
  {
    echo "set terminal svg size 1100,580 font 'sans,11' background rgb 'white'"
    echo "set output '$svg'"
    echo "set multiplot title \"Where the time of one run goes (N = $(power_label "$phases_n"), random kinds from a regular file, median of $rounds):\\n$machine, $all_cores cores ($(conditions))\""
    echo "set style fill solid 0.85 border rgb 'black'; set boxwidth 0.8"
    echo "set grid ytics; set yrange [0:$top]; set xrange [-0.7:9.7]; set ylabel 'seconds'"
    echo "set xtics rotate by -35 left nomirror font 'sans,10'"
    echo "set xtics ('reading + conversion (CPU)' 0, 'output writes (CPU)' 1, 'ordering (CPU)' 2, 'fill (CPU)' 3, \
'critical path (wall)' 5, 'knapsack run (wall)' 6, 'cat > /dev/null (wall)' 8, 'plain tokenizer (wall)' 9)"
    echo "set bmargin 9; set tmargin 4"
    echo "set palette defined (1 '#4e79a7', 2 '#b07aa1', 3 '#f28e2b', 4 '#59a14f', 5 '#bab0ac', 6 '#555555', 7 '#9c755f')"
    echo "set cbrange [1:7]; unset colorbox"
    for panel in 0 1; do
      echo "set origin $(( panel * 41 ))e-2,0; set size 0.41,0.9"
      if [ $panel = 0 ]; then
        echo "set title 'all $all_cores cores ($all_cores threads)'"
      else
        echo "set title '2 cores (taskset -c 0,1: 2 threads)'"
      fi
      echo "plot '$dat' index $panel using 1:(\$2+\$3)/2:(0.4):(\$3-\$2)/2:4 with boxxyerror lc palette notitle, \
'' index $panel using 1:3:5 with labels offset 0,0.7 font 'sans,9' notitle"
    done
    # The key in a column of its own.
    echo "set origin 0.81,0; set size 0.19,0.9; unset title; unset border; unset xtics; unset ytics; unset grid"
    echo "unset ylabel; set key center left reverse Left font 'sans,10' samplen 1.5 spacing 1.3"
    echo "plot NaN with boxes lc rgb '#4e79a7' title 'reading and conversion', \
NaN with boxes lc rgb '#b07aa1' title 'output writes', \
NaN with boxes lc rgb '#f28e2b' title 'ordering', \
NaN with boxes lc rgb '#59a14f' title 'fill', \
NaN with boxes lc rgb '#bab0ac' title 'rest of the run', \
NaN with boxes lc rgb '#555555' title 'knapsack itself, start to exit', \
NaN with boxes lc rgb '#9c755f' title 'floors'"
    echo "unset multiplot"
  } | gnuplot
  echo "wrote $csv and $svg"
}

for plot in $plots; do
  case $plot in
    whole_runs | phases) "$plot" ;;
    *) echo "plot.sh: unknown plot '$plot' (whole_runs, phases)" >&2; exit 2 ;;
  esac
done
