#!/usr/bin/env bash
# Proves the two hardening flags that hardening-check cannot see by what they
# leave in the machine code of an x86-64 program:
#
#   tools/check_hardening.sh PROGRAM [SYMBOLS]
#
# SYMBOLS is a file with PROGRAM's symbol table (the debug file of a
# stripped program, from its -dbgsym package); without it PROGRAM's own.
#
# -fcf-protection: every function with external linkage starts with endbr64
# (the C runtime's start-up code, built without it, aside). Functions local to
# their file whose address is never taken, and the cold parts split off
# others, need none and get none.
# -fstack-clash-protection: no frame of a page or more is allocated in one
# step; such frames go down a page at a time, each page touched
# (`sub $0x1000,%rsp` then `orq $0x0,(%rsp)`), and the 64 KiB frame of
# console::PipeLookAhead::TakeUpTo is one of them, so that the check is never
# passed by a program without a large frame.
set -euo pipefail
program=${1:?usage: check_hardening.sh PROGRAM [SYMBOLS]}
symbols=${2:-$1}
fail() { echo "check_hardening: $program: $*" >&2; exit 1; }

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
# "ADDRESS MNEMONIC OPERANDS", the address padded as nm pads it.
objdump -d --no-show-raw-insn "$program" \
  | awk -F'\t' '/^ *[0-9a-f]+:\t/ { a = $1; sub(/^ */, "", a); sub(/:$/, "", a);
                                    while (length(a) < 16) a = "0" a; print a, $2 }' > "$listing"

# --- Control-flow protection ---------------------------------------------------
starts=$(nm --defined-only "$symbols" | awk '$2 == "T" && $3 !~ /^(_start|_init|_fini)$/ { print $1, $3 }')
count=$(wc -l <<<"$starts")
[ "$count" -ge 100 ] || fail "only $count functions with external linkage: not the program's symbols?"
missing=$(awk 'NR == FNR { first[$1] = $2; next } first[$1] != "endbr64" { print $2 }' \
              "$listing" - <<<"$starts" | c++filt)
[ -z "$missing" ] || fail "functions that do not start with endbr64: $(head -n5 <<<"$missing" | tr '\n' ' ')"
echo "check_hardening: $program: all $count functions with external linkage start with endbr64"

# --- Stack clash protection ------------------------------------------------------
awk '$2 == "sub" && $3 ~ /^\$0x[0-9a-f][0-9a-f][0-9a-f][0-9a-f]+,%rsp$/ {
       if ($3 != "$0x1000,%rsp") { print "a frame of " $3 " allocated at once, at " $1; bad = 1; exit }
       page = 1; next }
     page { if ($2 " " $3 != "orq $0x0,(%rsp)") { print "a page allocated untouched, before " $1; bad = 1; exit }
            page = 0 }
     END { exit bad }' "$listing" > "$listing.err" || { cat "$listing.err" >&2; rm -f "$listing.err"; fail "stack clash"; }
rm -f "$listing.err"
read -r address size < <(nm -S --defined-only "$symbols" | awk '$4 == "_ZN7console13PipeLookAhead8TakeUpToEm" { print $1, $2 }')
[ -n "${address:-}" ] || fail "no console::PipeLookAhead::TakeUpTo among the symbols"
probes=$(objdump -d --no-show-raw-insn --start-address=0x"$address" --stop-address=$((0x$address + 0x$size)) "$program" \
           | grep -c 'orq *\$0x0,(%rsp)' || true)
[ "$probes" -ge 1 ] || fail "console::PipeLookAhead::TakeUpTo's 64 KiB frame has no stack probe"
echo "check_hardening: $program: every frame of a page or more goes down a page at a time, each touched"
