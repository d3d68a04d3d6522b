#!/bin/sh
# Renders an SVG in headless Chromium to a PNG screenshot.
# Usage: screenshot.sh FILE.svg OUT.png WIDTH HEIGHT
# Exit status 77 (skipped) when chromium or python3 is missing, 1 when no
# screenshot was written (Chromium's log is shown).
set -u
svg=$1 png=$2 width=$3 height=$4
for tool in chromium python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
timeout 150 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$profile" --screenshot="$png" --window-size="$width,$height" \
  "file://$svg" >"$profile/chromium.log" 2>&1
if [ ! -s "$png" ]; then
  echo "chromium wrote no screenshot"
  cat "$profile/chromium.log"
  exit 1
fi
