#!/bin/sh
# Command lines of the README tutorial, taken from README.md as written and
# run on the bundled examples after the main job's reduction, so that the
# text cannot drift from the programs: each must end with status 0 and
# leave the files it promises.
#   readme_lines_test.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/examples/*.vx2 "$work"/
cd "$work"
PATH="$build/tessup:$build/merlow:$build/vx2cal:$PATH"
tessup -c3 sample >/dev/null 2>&1
merlow sample >/dev/null 2>&1

# The line of README.md that starts (after its indentation) with $1, its
# comment taken off.
line() {
  l=$(grep -m1 "^    $1" "$src/README.md" | sed 's/^    //; s/ *#.*$//')
  [ -n "$l" ] || { echo "README.md has no line starting with: $1"; exit 1; }
  echo "$l"
}
run() {
  echo "+ $1"
  sh -c "$1" >out.txt 2>err.txt || { echo "status $?"; cat err.txt; exit 1; }
}

run "$(line 'merlow -c --propagate-esd sample')"
[ -s sample.gsas ] || { echo "no sample.gsas"; exit 1; }

run "$(line 'vx2cal sum1.vx2 sum2.vx2 --write-header')"
[ -s sum1-cal.vx2 ] || { echo "no sum1-cal.vx2"; exit 1; }
cmp -s sum1.vx2 sum1-cal.vx2 && { echo "sum1-cal.vx2 holds no new values"; exit 1; }
echo "README lines ok"
