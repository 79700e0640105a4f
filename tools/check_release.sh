#!/usr/bin/env bash
# Checks the two release artifacts as a user would meet them: the .deb
# unpacked into a scratch root and its program run on the README's example,
# its man page rendered with warnings as errors, and the Windows zip's exact
# contents, with its knapsack.exe run under Wine on the same example.
# Run after `cmake --workflow --preset package` and `--preset win32-package`.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n1)
deb=$(ls build/package/knapsack_"${version}"_*.deb)
zip=build/win32-package/knapsack-${version}-win32.zip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check_release: $*" >&2; exit 1; }

# The README's example session, and the exact bytes the program writes for it
# (Windows-1251, CR LF, no typed answers).
printf '2\n10 5\n4 3\n13\n\n' > "$scratch/input"
printf '%s' 'Введите общее количество предметов: Введите стоимость и вес 2 предметов: ' \
  | iconv -f UTF-8 -t CP1251 > "$scratch/expected"
printf '\r\n:> :> ' >> "$scratch/expected"
printf '%s' 'Введите максимальный вес рюкзака: Максимальная стоимость равна 24.00' \
  | iconv -f UTF-8 -t CP1251 >> "$scratch/expected"
printf '\r\n' >> "$scratch/expected"

# Runs "$@" on the example; the output bytes must be the expected ones, with
# nothing on standard error and exit code 0.
check_example() {
  local what=$1
  shift
  local code=0
  "$@" < "$scratch/input" > "$scratch/out" 2> "$scratch/err" || code=$?
  [ "$code" -eq 0 ] || fail "$what: exit code $code"
  cmp "$scratch/expected" "$scratch/out" || fail "$what: output bytes differ"
  [ ! -s "$scratch/err" ] || fail "$what: standard error: $(cat "$scratch/err")"
  echo "check_release: $what: the example gives its exact bytes"
}

# --- The .deb ---------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: not version $version"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "$deb: no Depends"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
for f in usr/bin/knapsack usr/share/man/man1/knapsack.1.gz usr/share/doc/knapsack/README.md \
         usr/share/doc/knapsack/docs/performance.md usr/share/doc/knapsack/docs/windows.md; do
  [ -f "$root/$f" ] || fail "$deb: no $f"
done
check_example "$deb: /usr/bin/knapsack" "$root/usr/bin/knapsack"

# --- The man page -------------------------------------------------------------
man_page=$scratch/knapsack.1
gzip -dc "$root/usr/share/man/man1/knapsack.1.gz" > "$man_page"
grep -q "^\.TH KNAPSACK 1 .*knapsack $version" "$man_page" || fail "man page: not version $version"
groff -ww -man -Tutf8 -z "$man_page" 2> "$scratch/groff.err"
[ ! -s "$scratch/groff.err" ] || fail "man page: groff: $(cat "$scratch/groff.err")"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" > "$scratch/man.txt" 2> "$scratch/man.err"
[ ! -s "$scratch/man.err" ] || fail "man page: man: $(cat "$scratch/man.err")"
grep -q 'Введите общее количество предметов:' "$scratch/man.txt" || fail "man page: prompts not rendered"
echo "check_release: man page renders without warnings"

# --- The Windows zip ------------------------------------------------------------
top=knapsack-${version}-win32
printf '%s\n' "$top/README.txt" "$top/knapsack.exe" > "$scratch/zip.expected"
unzip -Z1 "$zip" | sort > "$scratch/zip.list"
cmp -s "$scratch/zip.expected" "$scratch/zip.list" \
  || fail "$zip holds: $(tr '\n' ' ' < "$scratch/zip.list")"
unzip -q "$zip" -d "$scratch/zip"
exe=$scratch/zip/$top/knapsack.exe
file -b "$exe" | grep -q '^PE32 executable (console) Intel 80386' || fail "knapsack.exe: $(file -b "$exe")"
headers=$(i686-w64-mingw32-objdump -h -p "$exe")
! grep -q '\.debug' <<<"$headers" || fail "knapsack.exe: not stripped"
grep -q 'MajorSubsystemVersion[[:space:]]*6$' <<<"$headers" || fail "knapsack.exe: subsystem version is not 6.0"
grep -q 'MinorSubsystemVersion[[:space:]]*0$' <<<"$headers" || fail "knapsack.exe: subsystem version is not 6.0"
strings -el "$exe" | grep -qx "$version" || fail "knapsack.exe: no version resource for $version"
grep -q 'level="asInvoker"' "$exe" || fail "knapsack.exe: no manifest"
grep -q $'\r$' "$scratch/zip/$top/README.txt" || fail "README.txt: no CR LF line ends"
WINEPREFIX=${WINEPREFIX:-$PWD/build/wine} check_example "$zip: knapsack.exe under Wine" cmake/wine-run.sh "$exe"
echo "check_release: all checks passed"
