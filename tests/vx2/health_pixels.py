#!/usr/bin/env python3
"""Checks a screenshot of a vx2 health picture: below the legend, dots in
the colour of "ok" and of "bad" (the detector with the wrong zero offset).

Usage: health_pixels.py SCREENSHOT.png
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from png_pixels import read_png  # noqa: E402

OK = (0x2A, 0x9D, 0x3A)
BAD = (0xD6, 0x28, 0x28)


def near(px, colour):
    return all(abs(a - b) <= 24 for a, b in zip(px, colour))


def main():
    width, height, bpp, rows = read_png(sys.argv[1])
    if width != 1200 or height < 700:
        print("health_pixels: unexpected size %dx%d" % (width, height))
        sys.exit(1)
    counts = {"ok": 0, "bad": 0}
    for y in range(60, height):
        row = rows[y]
        for x in range(0, width * bpp, bpp):
            px = tuple(row[x:x + 3])
            if near(px, OK):
                counts["ok"] += 1
            elif near(px, BAD):
                counts["bad"] += 1
    # A dot of radius 5 is about 78 pixels; most detectors are ok, one is bad
    # (its dot in both panels, and the dashed limit lines add more).
    if counts["ok"] < 20 * 60 or counts["bad"] < 60:
        print("health_pixels: too few dots: %s" % counts)
        sys.exit(1)
    print("health_pixels: %s" % counts)


main()
