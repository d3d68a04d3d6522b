#!/usr/bin/env python3
"""Writes fourdet.raw: an intermediate scan file of four detectors.

The detectors stand 5 degrees apart and each covers 5.95 degrees of
two-theta in steps of 0.05 degrees, so neighbours overlap by 0.95 degrees.
The pattern is a sloping background with a few peaks; every detector sees
it with its own background level, which the merge evens out with its
offsets. Counts carry Poisson-like scatter from a fixed seed, so the file
is the same on every run.

Usage: python3 make_example.py   (writes fourdet.raw next to this script)
"""
import math
import os
import random

NDET = 4
NPTS = 120           # points per detector
START = 10.0         # two-theta of point 1 of detector 1, degrees
STEP = 0.05          # degrees
DELTA = 5.0          # spacing of neighbouring detectors, degrees
PEAKS = [(12.3, 900.0), (14.6, 2500.0), (16.2, 600.0), (19.95, 1800.0), (24.8, 1200.0)]
WIDTH = 0.12         # peak FWHM, degrees
LEVEL = [0.0, 35.0, -20.0, 15.0]   # extra background of each detector
ZERO = [0.0, -1.2, 0.8, 0.0]       # zero offsets, hundredths of a degree


def intensity(tt, det):
    y = 400.0 - 6.0 * (tt - START) + LEVEL[det]
    s = WIDTH / 2.3548
    for pos, height in PEAKS:
        y += height * math.exp(-0.5 * ((tt - pos) / s) ** 2)
    return y


def g14_7(x):
    # The monitor field: fixed form with 7 significant digits and 4 blanks.
    k = len(str(int(x)))
    return "%10.*f    " % (7 - k, x)


def main():
    rnd = random.Random(20241212)
    lines = []
    title = "Four detectors, sloping background, five peaks"
    lines.append("%-50s%8.4f%3d%3d %-5s%s" % (title, 1.5400, 7, 20, "GE311", g14_7(100000.0)))
    lines.append("%6d%6d%6d%6d%6d" % (2412, 1, 32, 0, 0))
    dang = round(100 * STEP)
    for j in range(NDET):
        ang1 = round(100 * (START + j * DELTA))
        ang2 = ang1 + round(100 * (NPTS - 1) * STEP)
        lines.append("%8d%8d%8d%8.4f%8.4f%5d%5d     %s"
                     % (ang1, dang, ang2, 1.0, ZERO[j], j + 1, NPTS, "12-Dec-2024"))
        counts = []
        for i in range(NPTS):
            tt = START + j * DELTA + i * STEP - ZERO[j] / 100.0
            mean = intensity(tt, j)
            counts.append(max(0, int(round(rnd.gauss(mean, math.sqrt(mean))))))
        for k in range(0, NPTS, 12):
            lines.append("".join("%6d" % c for c in counts[k:k + 12]))
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "fourdet.raw"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
