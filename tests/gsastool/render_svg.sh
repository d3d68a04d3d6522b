#!/bin/sh
# Renders the plot of the bundled example (pattern and detectors) in
# headless Chromium and checks the screenshot: a 1200x800 picture with the
# pattern's colour along the whole plot area.
# Usage: render_svg.sh TESSUP MERLOW GSASTOOL EXAMPLES_DIR
# Exit status 77 (skipped) when chromium or python3 is missing.
set -u
tessup=$1 merlow=$2 gsastool=$3 examples=$4
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v chromium >/dev/null 2>&1; then
  echo "chromium is not installed: skipped"
  exit 77
fi
if ! command -v python3 >/dev/null 2>&1; then
  echo "python3 is not installed: skipped"
  exit 77
fi

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
cp "$examples/example.vx2" . || exit 1
"$tessup" -c3 example >tessup.log 2>&1 || { echo "tessup failed"; cat tessup.log; exit 1; }
"$merlow" example >merlow.log 2>&1 || { echo "merlow failed"; cat merlow.log; exit 1; }
"$gsastool" plot example.gsas example.raw -o example.svg || exit 1

mkdir profile
timeout 150 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$dir/profile" --screenshot="$dir/out.png" --window-size=1200,800 \
  "file://$dir/example.svg" >chromium.log 2>&1
if [ ! -s out.png ]; then
  echo "chromium wrote no screenshot"
  cat chromium.log
  exit 1
fi
python3 "$here/png_pixels.py" out.png example.svg
