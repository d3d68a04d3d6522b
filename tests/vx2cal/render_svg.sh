#!/bin/sh
# Renders the health picture of a simulated scan with a wrong zero offset in
# headless Chromium and checks the screenshot: detectors drawn in the
# colours of their verdicts inside the panels, not only in the legend.
# Usage: render_svg.sh VX2SIM VX2CAL
# Exit status 77 (skipped) when chromium or python3 is missing.
set -u
sim=$1 cal=$2
here=$(cd "$(dirname "$0")" && pwd)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$sim" --phase rutile --points 800 --header-zero 20,12.5 -o scan.vx2 || exit 1
"$cal" health scan.vx2 --svg health.svg >health.txt || { echo "vx2cal health failed"; exit 1; }

sh "$here/../support/screenshot.sh" "$dir/health.svg" "$dir/out.png" 1200 780 || exit $?
python3 "$here/health_pixels.py" out.png
