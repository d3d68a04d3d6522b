#!/usr/bin/env python3
"""The bundled silicon scan reduced from Python: read the scan, reduce it
with tessup and merlow, convert the pattern to d-spacing, print the
strongest lines and, when matplotlib is installed, draw the pattern.

    PYTHONPATH=build/python python3 examples/python_example.py [--png FILE]

(no PYTHONPATH needed once `cmake --install` has put the module vx2 into
the interpreter's dist-packages)."""
import argparse
from pathlib import Path

import numpy as np

import vx2

here = Path(__file__).resolve().parent
parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
parser.add_argument("--png", default="sample.png", help="the picture to write (default: sample.png)")
args = parser.parse_args()

scan = vx2.read_scan(here / "sample.vx2")
print(f"{scan.title}: {scan.points} points x {scan.detectors} detectors, "
      f"wavelength {scan.wavelength_angstrom} A, {np.nanmean(scan.markers.temperature_k):.2f} K")

result = vx2.reduce(here / "sample.vx2", cut=3.0)
pattern = result.pattern
print(f"merged: {len(pattern)} points, {pattern.two_theta_deg[0]:g} to {pattern.two_theta_deg[-1]:g} deg, "
      f"merlow: {result.merlow_summary['class']}")

d = pattern.d_spacing_angstrom()
y = np.nan_to_num(pattern.intensity, nan=-np.inf)
# a line: the highest point within 0.3 degrees either side
w = max(1, round(0.3 / pattern.step_deg))
peaks = [i for i in range(w, len(y) - w) if y[i] == y[i - w:i + w + 1].max()]
for i in sorted(sorted(peaks, key=lambda i: -y[i])[:5], key=lambda i: -d[i]):
    print(f"  2theta {pattern.two_theta_deg[i]:7.2f} deg   d {d[i]:.4f} A   I {pattern.intensity[i]:8.0f}")

try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib not installed: no picture")
else:
    fig, ax = plt.subplots(figsize=(10, 4))
    ax.plot(d, pattern.intensity, lw=0.7)
    ax.set_xlabel("d (angstrom)")
    ax.set_ylabel("intensity (counts)")
    ax.set_xlim(0.8, 4.0)
    ax.set_title(pattern.title)
    fig.tight_layout()
    fig.savefig(args.png, dpi=100)
    print(f"wrote {args.png}")
