#!/bin/sh
# A short, bounded fuzz run of every target, starting from the committed seed
# corpus. Usage: tools/fuzz.sh [seconds per target, default 30]
# New inputs go to build/fuzz/work/<target>; anything that crashes, runs over 25 s
# or runs out of memory is saved in build/fuzz/artifacts/ and fails the run.
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-30}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
status=0
for target in text_input_fuzz real_fuzz total_fuzz dialogue_fuzz pipe_fuzz item_scan_fuzz item_lines_fuzz; do
  work="build/fuzz/work/$target"
  artifacts="build/fuzz/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  echo "== $target: ${seconds}s"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 \
      -malloc_limit_mb=4096 -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1; then
    echo "!! $target failed; see build/fuzz/$target.log and $artifacts"
    tail -n 40 "build/fuzz/$target.log"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "build/fuzz/$target.log" || true
done
exit $status
