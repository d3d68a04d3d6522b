#!/usr/bin/env python3
"""Checks a screenshot of a vx2 plot: pixels of the pattern's colour
inside the plot area, spread along the whole two-theta axis.

Usage: png_pixels.py SCREENSHOT.png PLOT.svg
Standard library only: the PNG is decoded with zlib and the five filters.
"""
import re
import struct
import sys
import zlib


def fail(message):
    print("png_pixels: " + message)
    sys.exit(1)


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + " is not a PNG file")
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        fail("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("unexpected PNG form: depth %d, colour type %d, interlace %d" % (depth, colour, interlace))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * bpp
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        if kind == 1:
            for x in range(bpp, stride):
                line[x] = (line[x] + line[x - bpp]) & 0xFF
        elif kind == 2:
            for x in range(stride):
                line[x] = (line[x] + prev[x]) & 0xFF
        elif kind == 3:
            for x in range(stride):
                left = line[x - bpp] if x >= bpp else 0
                line[x] = (line[x] + ((left + prev[x]) >> 1)) & 0xFF
        elif kind == 4:
            for x in range(stride):
                a = line[x - bpp] if x >= bpp else 0
                b = prev[x]
                c = prev[x - bpp] if x >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 0xFF
        elif kind != 0:
            fail("unknown filter %d" % kind)
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main():
    if len(sys.argv) != 3:
        fail("usage: png_pixels.py SCREENSHOT.png PLOT.svg")
    with open(sys.argv[2], encoding="utf-8") as f:
        svg = f.read()
    area = re.search(r'<rect x="([\d.]+)" y="([\d.]+)" width="([\d.]+)" height="([\d.]+)" id="plot-area"', svg)
    colour = re.search(r'<polyline class="pattern" fill="none" stroke="#([0-9a-f]{6})"', svg)
    if not area or not colour:
        fail("no plot area or pattern line in " + sys.argv[2])
    x0, y0, w, h = (float(v) for v in area.groups())
    want = tuple(int(colour.group(1)[k:k + 2], 16) for k in (0, 2, 4))

    width, height, bpp, rows = read_png(sys.argv[1])
    if (width, height) != (1200, 800):
        fail("screenshot is %dx%d, not 1200x800" % (width, height))
    white = sum(1 for row in rows[::8] for x in range(0, width * bpp, 8 * bpp) if row[x] > 245 and row[x + 1] > 245
                and row[x + 2] > 245)
    if white < 0.5 * (height // 8) * (width // 8):
        fail("the picture is not mostly white background: nothing rendered?")

    slices = 20
    hits = [0] * slices
    for y in range(int(y0) + 1, int(y0 + h)):
        row = rows[y]
        for x in range(int(x0) + 1, int(x0 + w)):
            p = x * bpp
            if max(abs(row[p] - want[0]), abs(row[p + 1] - want[1]), abs(row[p + 2] - want[2])) <= 48:
                hits[min(slices - 1, int((x - x0) * slices / w))] += 1
    total = sum(hits)
    covered = sum(1 for n in hits if n > 0)
    print("pattern pixels: %d, in %d of %d slices of the plot area" % (total, covered, slices))
    if total < 1000 or covered < slices - 2:
        fail("the pattern is missing from the plot area")


if __name__ == "__main__":
    main()
