#!/bin/sh
# Renders the plot of the bundled example (pattern and detectors) in
# headless Chromium and checks the screenshot: a 1200x800 picture with the
# pattern's colour along the whole plot area.
# Usage: render_plot.sh TESSUP MERLOW VX2 EXAMPLES_DIR
# Exit status 77 (skipped) when chromium or python3 is missing.
set -u
tessup=$1 merlow=$2 vx2=$3 examples=$4
here=$(cd "$(dirname "$0")" && pwd)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
cp "$examples/example.vx2" . || exit 1
"$tessup" -c3 example >tessup.log 2>&1 || { echo "tessup failed"; cat tessup.log; exit 1; }
"$merlow" example >merlow.log 2>&1 || { echo "merlow failed"; cat merlow.log; exit 1; }
"$vx2" plot example.gsas example.raw -o example.svg || exit 1

sh "$here/../support/screenshot.sh" "$dir/example.svg" "$dir/out.png" 1200 800 || exit $?
python3 "$here/png_pixels.py" out.png example.svg
