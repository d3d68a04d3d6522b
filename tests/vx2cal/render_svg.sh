#!/bin/sh
# Renders the health picture of a simulated scan with a wrong zero offset in
# headless Chromium and checks the screenshot: detectors drawn in the
# colours of their verdicts inside the panels, not only in the legend.
# Usage: render_svg.sh VX2SIM VX2CAL
# Exit status 77 (skipped) when chromium or python3 is missing.
set -u
sim=$1 cal=$2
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
"$sim" --phase rutile --points 800 --header-zero 20,12.5 -o scan.vx2 || exit 1
"$cal" health scan.vx2 --svg health.svg >health.txt || { echo "vx2cal health failed"; exit 1; }

mkdir profile
timeout 150 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$dir/profile" --screenshot="$dir/out.png" --window-size=1200,780 \
  "file://$dir/health.svg" >chromium.log 2>&1
if [ ! -s out.png ]; then
  echo "chromium wrote no screenshot"
  cat chromium.log
  exit 1
fi
python3 "$here/health_pixels.py" out.png
