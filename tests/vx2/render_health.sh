#!/bin/sh
# Renders the health picture of a simulated scan with a wrong zero offset in
# headless Chromium and checks the screenshot: detectors drawn in the
# colours of their verdicts inside the panels, not only in the legend.
# Usage: render_health.sh VX2
# Exit status 77 (skipped) when chromium or python3 is missing.
set -u
vx2=$1
here=$(cd "$(dirname "$0")" && pwd)

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$vx2" sim --phase rutile --points 800 --header-zero 20,12.5 -o scan.vx2 || exit 1
"$vx2" health scan.vx2 --svg health.svg >health.txt || { echo "vx2 health failed"; exit 1; }

sh "$here/../support/screenshot.sh" "$dir/health.svg" "$dir/out.png" 1200 780 || exit $?
python3 "$here/health_pixels.py" out.png
