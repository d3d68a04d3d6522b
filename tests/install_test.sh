#!/bin/sh
# cmake --install puts the programs and their manual pages under a prefix,
# and nothing of the tests or benchmarks.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 src=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for p in tessup merlow vx2; do
  [ -x "$prefix/bin/$p" ] || { echo "missing bin/$p"; exit 1; }
done
for page in "$src"/docs/man/*.1; do
  [ -f "$prefix/share/man/man1/$(basename "$page")" ] || { echo "missing man page $(basename "$page")"; exit 1; }
done
extra=$(find "$prefix" -type f | grep -E '_tests|bench|fuzz' || true)
[ -z "$extra" ] || { echo "installed test or benchmark files: $extra"; exit 1; }
"$prefix/bin/tessup" --version >/dev/null
"$prefix/bin/vx2" --version >/dev/null
[ -f "$prefix/share/man/man1/vx2-cal.1" ] || { echo "missing man page vx2-cal.1"; exit 1; }
echo "installed: $(find "$prefix" -type f | wc -l) files"
