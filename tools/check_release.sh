#!/usr/bin/env bash
# Checks the release artifacts as a user would meet them: the Debian packages
# (.changes, source and binary) judged by lintian; the .deb installed with
# apt-get (as root; otherwise unpacked into a scratch root), its program run
# on the README's example, its binary's hardening shown by hardening-check
# and by the machine code (tools/check_hardening.sh, with the symbols of the
# debug-symbol package), the links of its docs followed, its man page
# rendered with warnings as errors; the Windows zip's exact contents, its
# knapsack.exe's imports and PE header, run under Wine on the same example.
# The version is the project's everywhere: the changelog, the man page's
# source, the packages.
# Run after tools/build_deb.sh and `cmake --workflow --preset win32-package`.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^ *VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt | head -n1)
arch=$(dpkg --print-architecture)
deb=build/deb/knapsack_${version}_${arch}.deb
dbgsym=build/deb/knapsack-dbgsym_${version}_${arch}.deb
changes=build/deb/knapsack_${version}_${arch}.changes
zip=build/win32-package/knapsack-${version}-win32.zip
scratch=$(mktemp -d)
installed=
cleanup() {
  # The package goes again if this script installed it.
  if [ -n "$installed" ]; then
    apt-get remove -y -q -o DPkg::Lock::Timeout=600 knapsack > /dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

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

# --- The version in the sources --------------------------------------------
[ "$(dpkg-parsechangelog -S Version)" = "$version" ] \
  || fail "debian/changelog: the latest entry is not version $version"
grep -q "^\.TH KNAPSACK 1 .*\"knapsack $version\"" docs/knapsack.1 \
  || fail "docs/knapsack.1: not version $version"

# --- The Debian packages ------------------------------------------------------
for f in "$changes" "$deb" "$dbgsym" build/deb/knapsack_"$version".dsc build/deb/knapsack_"$version".tar.xz \
         build/deb/knapsack_"$version"_"$arch".buildinfo; do
  [ -f "$f" ] || fail "no $f (run tools/build_deb.sh)"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: not version $version"
[ -n "$(dpkg-deb -f "$deb" Depends)" ] || fail "$deb: no Depends"
[ "$(dpkg-deb -f "$deb" Recommends)" = luit ] || fail "$deb: does not recommend luit"
dpkg-deb -f "$deb" Description | tail -n1 \
  | grep -qx ' On a UTF-8 terminal run it as: luit -encoding CP1251 knapsack' \
  || fail "$deb: the description does not end with how to run it under luit"
# lintian's exit code is the verdict (as root it also writes a notice on
# standard error); its report stays in the log. Every override in force is
# shown, so that none can hide a tag unseen.
lintian --fail-on error,warning -EvIL +pedantic --show-overrides "$changes" > "$scratch/lintian.txt" 2>&1 \
  || fail "$changes: lintian: $(grep -E '^[EWIPO]: ' "$scratch/lintian.txt" || cat "$scratch/lintian.txt")"
sed -n 's/^[IPO]: \(.*\)/check_release: lintian also says: \1/p' "$scratch/lintian.txt"
! grep -qE '^O: .*(malformed-contact|bogus-mail-host)' "$scratch/lintian.txt" \
  || fail "$changes: the maintainer's address is overridden, not given"
echo "check_release: $changes: lintian finds no error or warning"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
doc=usr/share/doc/knapsack
for f in usr/bin/knapsack usr/share/man/man1/knapsack.1.gz $doc/README.md $doc/copyright \
         $doc/changelog.gz $doc/docs/performance.md $doc/docs/windows.md; do
  [ -f "$root/$f" ] || fail "$deb: no $f"
done
# The overrides, if any, are the package's alone: a plain `cmake --install`
# installs none.
[ ! -e "$root/usr/share/lintian/overrides/knapsack" ] || [ -f debian/knapsack.lintian-overrides ] \
  || fail "$deb: lintian overrides that debian/ does not hold"
# Every file the installed docs link to relatively (the plots and their
# data among them) is installed beside them, under the name it is linked by.
for md in "$root/$doc"/README.md "$root/$doc"/docs/*.md; do
  for link in $(grep -o '\]([^) :#]\+[)#]' "$md" | sed 's/^](//; s/.$//' | sort -u); do
    [ -e "$(dirname "$md")/$link" ] || fail "$deb: ${md#"$root/"} links to $link, which is not installed"
  done
done
for f in whole_runs.svg whole_runs.csv phases.svg phases.csv; do
  [ -f "$root/$doc/docs/plots/$f" ] || fail "$deb: no $doc/docs/plots/$f"
done
[ "$(gzip -dc "$root/$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$version" ] \
  || fail "$deb: changelog.gz is not at version $version"
# bookworm's hardening-check cannot find control-flow protection in any
# program: glibc's start-up objects carry no IBT or shadow-stack property, so
# the link drops the property from the whole program whatever its own code
# has. The flag is proven below by the code itself, as is stack clash
# protection, which hardening-check calls "unknown" for GCC 12's probes.
hardening-check --nocfprotection "$root/usr/bin/knapsack" > "$scratch/hardening.txt" \
  || fail "$deb: hardening-check: $(cat "$scratch/hardening.txt")"
echo "check_release: $deb: /usr/bin/knapsack has the hardening hardening-check knows"
dpkg-deb -x "$dbgsym" "$scratch/dbgsym"
debug_file=$(find "$scratch/dbgsym/usr/lib/debug/.build-id" -name '*.debug')
[ "$(wc -l <<<"$debug_file")" = 1 ] || fail "$dbgsym: not one debug file: $debug_file"
tools/check_hardening.sh "$root/usr/bin/knapsack" "$debug_file" \
  || fail "$deb: /usr/bin/knapsack lacks stack clash or control-flow protection"
if [ "$(id -u)" = 0 ]; then
  # As the README installs it; apt waits for another holder of its lock.
  dpkg -s knapsack > /dev/null 2>&1 || installed=yes
  apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "./$deb" > "$scratch/apt.txt" 2>&1 \
    || fail "$deb: apt-get install: $(cat "$scratch/apt.txt")"
  [ "$(dpkg-query -W -f '${Version}' knapsack)" = "$version" ] || fail "$deb: not installed"
  check_example "$deb: /usr/bin/knapsack, installed" /usr/bin/knapsack
  [ "$(man -w knapsack)" = /usr/share/man/man1/knapsack.1.gz ] || fail "$deb: man knapsack finds $(man -w knapsack)"
else
  check_example "$deb: /usr/bin/knapsack, unpacked" "$root/usr/bin/knapsack"
fi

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
image_version=$(awk '$1 == "MajorImageVersion" { major = $2 } $1 == "MinorImageVersion" { minor = $2 }
                     END { print major "." minor }' <<<"$headers")
[ "$image_version" = "${version%.*}" ] || fail "knapsack.exe: image version $image_version, not ${version%.*}"
# One file, nothing but the system's own DLLs: ADVAPI32 for the stack
# protector's guard, msvcrt as MinGW's C runtime.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | sort -f | tr '\n' ' ')
[ "$imports" = "ADVAPI32.dll KERNEL32.dll msvcrt.dll USER32.dll " ] || fail "knapsack.exe imports: $imports"
strings -el "$exe" | grep -qx "$version" || fail "knapsack.exe: no version resource for $version"
grep -q 'level="asInvoker"' "$exe" || fail "knapsack.exe: no manifest"
grep -q $'\r$' "$scratch/zip/$top/README.txt" || fail "README.txt: no CR LF line ends"
grep -q '^Copyright 2026 the knapsack authors\. No licence has been granted yet\.'$'\r$' "$scratch/zip/$top/README.txt" \
  || fail "README.txt: no copyright statement"
WINEPREFIX=${WINEPREFIX:-$PWD/build/wine} check_example "$zip: knapsack.exe under Wine" cmake/wine-run.sh "$exe"
echo "check_release: all checks passed"
