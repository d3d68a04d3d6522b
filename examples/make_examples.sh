#!/bin/sh
# Regenerates the simulated example scans of this folder, byte for byte.
#
#   examples/make_examples.sh [VX2 [DIR]]
#
# VX2 is the built program whose command sim writes the scans (default:
# build/vx2/vx2 of this checkout); DIR is where the files go (default: this folder). Existing
# files there are replaced.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
vx2=${1:-$here/../build/vx2/vx2}
out=${2:-$here}

# One instrument for all of them: the same sample seed gives every scan the
# same detector efficiencies and zero offsets, so the vanadium scan
# calibrates the others.
instrument="--sample-seed 2026"

# An ordinary scan: 400 points from 1.30 degrees in steps of 0.02, so that
# each detector covers 8 degrees and overlaps its neighbours even after
# tessup's low-angle cut in detectors 1 to 3.
"$vx2" sim --force $instrument --seed 1 --phase si \
  -o "$out/sample.vx2" --truth "$out/sample.truth.csv"

# Two scans of one sample over the same angles, to be summed.
"$vx2" sim --force $instrument --seed 2 --phase rutile \
  -o "$out/sum1.vx2" --truth "$out/sum1.truth.csv"
"$vx2" sim --force $instrument --seed 3 --phase rutile \
  -o "$out/sum2.vx2" --truth "$out/sum2.truth.csv"

# Flat incoherent scattering for the detector efficiencies.
"$vx2" sim --force $instrument --seed 4 --vanadium \
  -o "$out/vanadium.vx2" --truth "$out/vanadium.truth.csv"

# Chebyshev coefficients of an absorption correction for merlow -a.
printf '%s\n' 'Absorption correction of a 6 mm vanadium can' '3 1.0 0.02 -0.01' > "$out/abs.corr"
