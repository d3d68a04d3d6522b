#!/bin/sh
# Replays the command lines of the documentation against the built programs,
# so that the text cannot drift from what the programs do:
#
#   - README.md, section "## Tutorial" up to the next "## " heading: every line
#     of an indented code block (four blanks, then the command) in which
#     tessup, merlow or vx2 stands as a command (first, or after |, &&, || or ;),
#     all in one directory, in order;
#   - docs/man/*.1, section EXAMPLES: the same lines inside .nf/.fi, .EX/.EE or
#     .RS/.RE blocks, each page in a directory of its own, in order.
#
# Every directory starts as a fresh copy of the files of examples/. A command
# must end with status 0, unless its line ends with the comment "# status N".
# A page of a feature that may be left out of a build (vx2 nexus without
# HDF5) names a test of it in a roff comment,
#   .\" replay-requires: SHELL COMMAND
# run in the page's directory: when it fails, the page is skipped, and said so.
# Other lines (prose, shell set-up such as cd or cp, the body of a shell
# function, indented deeper) are not run.
#
#   replay_test.sh BUILD_DIR SOURCE_DIR
#
# The programs are taken from BUILD_DIR/tessup, BUILD_DIR/merlow and
# BUILD_DIR/vx2; VX2_PATH_PREFIX, when set, is put before them on the PATH.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2
PATH="${VX2_PATH_PREFIX:+$VX2_PATH_PREFIX:}$build/tessup:$build/merlow:$build/vx2:$PATH"
export PATH
for p in tessup merlow vx2; do
  where=$(command -v "$p") || { echo "FAIL: no $p on the PATH ($build/$p/$p not built?)"; exit 1; }
  echo "using $where"
done

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
tab=$(printf '\t')
failures=0
sources=0

# A fresh copy of the files of examples/ in $work/$1.
fresh() {
  mkdir "$work/$1" || exit 1
  find "$src/examples" -maxdepth 1 -type f -exec cp {} "$work/$1/" \;
}

# The awk test of a command line: a program of ours in command position.
is_command='
function is_command(l) {
  return l ~ /^(tessup|merlow|vx2)( |$)/ || l ~ /(\||&&|;)[ ]*(tessup|merlow|vx2)( |$)/
}'

# README.md: "LINE<TAB>command" for the tutorial's command lines.
readme_lines() {
  awk "$is_command"'
    /^## / { in_tut = ($0 ~ /^## Tutorial/); next }
    in_tut && /^    [^ ]/ {
      l = substr($0, 5)
      if (is_command(l)) print NR "\t" l
    }' "$src/README.md"
}

# A manual page: "LINE<TAB>command" for the command lines of its EXAMPLES,
# roff escapes undone.
man_lines() {
  awk "$is_command"'
    /^\.SH/ { in_ex = ($0 ~ /^\.SH +"?EXAMPLES/); block = 0; next }
    !in_ex { next }
    /^\.(nf|EX|RS)( |$)/ { block++; next }
    /^\.(fi|EE|RE)( |$)/ { if (block > 0) block--; next }
    /^\./ { next }
    block > 0 {
      l = $0
      gsub(/\\-/, "-", l); gsub(/\\\(aq/, "\047", l); gsub(/\\&/, "", l); gsub(/\\e/, "\\", l)
      if (is_command(l)) print NR "\t" l
    }' "$1"
}

# Runs the lines of $2 (from file $1, for the messages) in directory $3.
replay() {
  label=$1 lines=$2 dir=$3
  sources=$((sources + 1))
  if [ ! -s "$lines" ]; then
    echo "FAIL: $label: no command line found (has its layout changed?)"
    failures=$((failures + 1))
    return
  fi
  echo "== $label (in a fresh copy of examples/)"
  while IFS=$tab read -r line cmd; do
    want=$(printf '%s\n' "$cmd" | sed -n 's/.*#[[:space:]]*status[[:space:]]\{1,\}\([0-9]\{1,\}\).*/\1/p')
    want=${want:-0}
    echo "+ $cmd"
    (cd "$dir" && sh -c "$cmd") <"/dev/null" >"$work/out" 2>"$work/err"
    got=$?
    if [ "$got" -ne "$want" ]; then
      failures=$((failures + 1))
      echo "FAIL: $label:$line: status $got, expected $want"
      echo "  command: $cmd"
      echo "  stderr (last 20 lines):"
      tail -n 20 "$work/err" | sed 's/^/    /'
      if [ ! -s "$work/err" ]; then
        echo "  stdout (last 10 lines):"
        tail -n 10 "$work/out" | sed 's/^/    /'
      fi
    fi
  done <"$lines"
}

fresh tutorial
readme_lines >"$work/tutorial.lines"
replay "README.md (Tutorial)" "$work/tutorial.lines" "$work/tutorial"

for page in "$src"/docs/man/*.1; do
  name=$(basename "$page")
  fresh "man-$name"
  needs=$(sed -n 's/^\.\\" replay-requires: //p' "$page")
  if [ -n "$needs" ] && ! (cd "$work/man-$name" && sh -c "$needs") </dev/null >/dev/null 2>&1; then
    echo "== docs/man/$name: skipped, this build lacks what it needs ($needs)"
    continue
  fi
  man_lines "$page" >"$work/$name.lines"
  replay "docs/man/$name" "$work/$name.lines" "$work/man-$name"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s) in the documented command lines"
  exit 1
fi
echo "documented command lines ok ($sources sources)"
