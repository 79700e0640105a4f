#!/bin/sh
# Runs two builds of knapsack on the same generated inputs, each as
# `(knapsack; cat) < FILE`, so that whatever the run leaves unread shows in the
# output, and compares output, failure report and exit codes byte for byte.
# REFERENCE is a build that reads in 128-byte refills only, CANDIDATE the one
# that reads regular files ahead; they must not differ in anything.
#
#   bench/compare_offsets.sh REFERENCE CANDIDATE [CASES]
set -eu
ref=$1
new=$2
cases=${3:-400}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$cases" <<'PY'
import os, random, sys
work, cases = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
def number():
    r = rng.random()
    if r < 0.5: return str(rng.randint(1, 999999))
    if r < 0.8: return "%d.%0*d" % (rng.randint(0, 9999), rng.randint(1, 4), rng.randint(0, 999))
    return rng.choice(["1e39", "0", "1,5", "-3", "1e4933", "x", "9" * rng.randint(30, 80), ".", "5."])
def blank():
    return rng.choice([" ", " ", "\t", "  ", " " * rng.randint(1, 200)])
def eol():
    return rng.choice(["\n", "\n", "\r\n", "\r", "\n" * rng.randint(1, 5), " junk\n"])
for k in range(cases):
    big = k % 25 == 0
    count = rng.randint(0, 120000 if big else 40)
    items = count
    if rng.random() < 0.05:
        count = rng.choice([-1, -2, 134217727])
        items = 3
    parts = [str(count), eol()]
    for _ in range(items):
        parts += [blank() if rng.random() < 0.1 else "", number(), blank(), number(), eol()]
    parts += [number(), eol()]
    parts.append(rng.choice(["", "pause text\n", "\r\n", "more\r\nand more\n"]))
    tail = "".join(rng.choice("abc \n\r") for _ in range(rng.randint(0, 3000)))
    if rng.random() < 0.1:
        at = rng.randint(0, len(parts))
        parts.insert(at, "\x1a")
    with open(os.path.join(work, "in%d" % k), "wb") as f:
        f.write(("".join(parts) + tail).encode("latin-1"))
PY

mkdir -p "$work/ref" "$work/new"
cp "$ref" "$work/ref/knapsack"
cp "$new" "$work/new/knapsack"
differ=0
for input in "$work"/in*; do
  for side in ref new; do
    # The report's code address belongs to each build: blank it out.
    ( "$work/$side/knapsack"; echo "exit $?"; cat ) < "$input" > "$work/$side.out" 2> "$work/$side.err" || true
    sed -i 's/ at [0-9A-F]\{8\}\./ at ADDRESS./' "$work/$side.err"
  done
  if ! cmp -s "$work/ref.out" "$work/new.out" || ! cmp -s "$work/ref.err" "$work/new.err"; then
    echo "differs: $(basename "$input")"
    differ=$((differ + 1))
  fi
done
echo "$cases inputs, $differ differ"
[ "$differ" -eq 0 ]
