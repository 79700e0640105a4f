#!/usr/bin/env bash
# Builds the Debian packages as a Debian developer would, from the committed
# tree: `dpkg-buildpackage -us -uc` (source and binary, the package's own
# tests run) in a scratch clone, then again in a second clone at another
# depth, with another umask, time zone and locale; every .deb of the second
# build must be byte-identical to the first's. The first build's files (.dsc,
# .tar.xz, .buildinfo, .changes, the .deb and the debug-symbol package) are
# left in build/deb/ for tools/check_release.sh.
#
#   tools/build_deb.sh [JOBS]     (default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-8}
out=build/deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "build_deb: $*" >&2; exit 1; }

[ -z "$(git status --porcelain --untracked-files=no)" ] \
  || echo "build_deb: the tree has uncommitted changes; the packages are built from HEAD, $(git rev-parse --short HEAD)" >&2

first=$scratch/a/knapsack
second=$scratch/b/c/d/e/knapsack
git clone -q . "$first"
(cd "$first" && dpkg-buildpackage -us -uc -j"$jobs") > "$scratch/first.log" 2>&1 \
  || { tail -n 60 "$scratch/first.log" >&2; fail "dpkg-buildpackage failed (the first build)"; }
grep -E '^[0-9]+% tests passed' "$scratch/first.log" | sed 's/^/build_deb: /'
(umask 0002 && git clone -q . "$second" &&
 cd "$second" && TZ=Asia/Kamchatka LC_ALL=C.UTF-8 LANG=C.UTF-8 dpkg-buildpackage -us -uc -j"$jobs") \
  > "$scratch/second.log" 2>&1 \
  || { tail -n 60 "$scratch/second.log" >&2; fail "dpkg-buildpackage failed (the second build)"; }

debs=$(cd "$scratch/a" && ls ./*.deb)
[ -n "$debs" ] || fail "no .deb built"
for deb in $debs; do
  cmp "$scratch/a/$deb" "$scratch/b/c/d/e/$deb" || fail "${deb#./} differs between the two builds"
  echo "build_deb: ${deb#./}: byte-identical in both builds ($(sha256sum < "$scratch/a/$deb" | cut -c1-16))"
done
rm -rf "$out"
mkdir -p "$out"
find "$scratch/a" -maxdepth 1 -type f -exec cp {} "$out/" \;
echo "build_deb: $(cd "$out" && ls | tr '\n' ' ')in $out"
