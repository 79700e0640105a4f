#!/bin/sh
# Standard output discarded, as benchmark tools run a program by default
# (`> /dev/null`), against standard output a regular file: the same input,
# the two runs taking turns in every round, each figure the median of the
# rounds. Prints a Markdown table: the wall and CPU seconds of each, and the
# ratio of the medians /dev/null / file. With OTHER_EXE, that program's run
# to /dev/null takes its turn too (an earlier build, say).
#
#   bench/null_sink.sh [-n N] [-r ROUNDS] [-s SHAPE] [-c CPUS] [-p] BUILD_DIR [OTHER_EXE]
#
#   -n N       item kinds (default 10000000)
#   -r ROUNDS  rounds (default 7)
#   -s SHAPE   a shape of gen_items (default random)
#   -c CPUS    every run under `taskset -c CPUS` (e.g. 0,1)
#   -p         also standard output a pipe that `cat` empties into /dev/null,
#              with standard input the file and a pipe from `cat`, for
#              knapsack and OTHER_EXE (the output's reader is looked at)
#
# BUILD_DIR is a build configured with -DKNAPSACK_BENCH=ON; the input is kept
# in BUILD_DIR/bench-data.
set -eu
n=10000000
rounds=7
shape=random
cpus=
pipes=
while getopts n:r:s:c:p opt; do
  case $opt in
    n) n=$OPTARG ;;
    r) rounds=$OPTARG ;;
    s) shape=$OPTARG ;;
    c) cpus=$OPTARG ;;
    p) pipes=yes ;;
    *) sed -n '/^#   bench/,/^# BUILD_DIR/p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:?usage: null_sink.sh [-n N] [-r ROUNDS] [-s SHAPE] [-c CPUS] [-p] BUILD_DIR [OTHER_EXE]}
build=$(cd "$build" && pwd)
other=${2:-}
data="$build/bench-data"
mkdir -p "$data"
in="$data/$shape-$n.txt"
[ -s "$in" ] || "$build/bench/gen_items" "$shape" "$n" > "$in"
out="$data/null-sink-out.txt"
pin=
[ -z "$cpus" ] || pin="taskset -c $cpus"
times=$(mktemp)
trap 'rm -f "$times" "$out"' EXIT
for r in $(seq "$rounds"); do
  $pin "$build/bench/time_run" "$in" "$out" "$build/knapsack" | sed 's/^/file /' >> "$times"
  $pin "$build/bench/time_run" "$in" /dev/null "$build/knapsack" | sed 's/^/null /' >> "$times"
  [ -z "$other" ] || $pin "$build/bench/time_run" "$in" /dev/null "$other" | sed 's/^/other /' >> "$times"
  if [ -n "$pipes" ]; then
    for exe in "$build/knapsack" ${other:+"$other"}; do
      tag=mine
      [ "$exe" = "$build/knapsack" ] || tag=theirs
      $pin "$build/bench/time_run" - - sh -c "\"\$0\" < \"\$1\" | cat > /dev/null" "$exe" "$in" |
        sed "s/^/$tag-filepipe /" >> "$times"
      $pin "$build/bench/time_run" - - sh -c "cat \"\$1\" | \"\$0\" | cat > /dev/null" "$exe" "$in" |
        sed "s/^/$tag-pipepipe /" >> "$times"
    done
  fi
done
median() { grep "^$1 " "$times" | awk "{print \$$2}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
file_wall=$(median file 2)
null_wall=$(median null 2)
echo "| stdout | wall s (median of $rounds) | CPU s | wall / file's |"
echo "|---|---|---|---|"
echo "| a file | $file_wall | $(median file 5) | 1 |"
echo "| /dev/null | $null_wall | $(median null 5) | $(echo "$null_wall $file_wall" | awk '{printf "%.2f", $1 / $2}') |"
if [ -n "$other" ]; then
  other_wall=$(median other 2)
  echo "| /dev/null, $other | $other_wall | $(median other 5) | $(echo "$other_wall $file_wall" | awk '{printf "%.2f", $1 / $2}') |"
fi
if [ -n "$pipes" ]; then
  echo
  echo "| standard output a pipe | wall s | CPU s |${other:+ wall / $other's |}"
  echo "|---|---|---|${other:+---|}"
  for kind in filepipe pipepipe; do
    from="from a file"
    [ "$kind" = filepipe ] || from="from a pipe"
    mine=$(median "mine-$kind" 2)
    if [ -n "$other" ]; then
      theirs=$(median "theirs-$kind" 2)
      echo "| $from, knapsack | $mine | $(median "mine-$kind" 5) | $(echo "$mine $theirs" | awk '{printf "%.2f", $1 / $2}') |"
      echo "| $from, $other | $theirs | $(median "theirs-$kind" 5) | 1 |"
    else
      echo "| $from, knapsack | $mine | $(median "mine-$kind" 5) |"
    fi
  done
fi
