"""Files of the VX2 powder diffractometer's reduction, read into numpy arrays.

    read_scan(path)   a scan file (.vx2): header values, motors, the marker
                      line of each point, counts (points x detectors)
    read_raw(path)    an intermediate file (.raw): per detector its true
                      angles, counts, scale factor and zero offset
    read_gsas(path)   a GSAS data file (.gsas) and the instrument parameter
                      file beside it: two-theta, intensity, ESD (NaN where
                      undefined), wavelength and profile values
    reduce(scans)     tessup and merlow run on scans: the pattern and the
                      two run summaries

Names carry their units (two_theta_deg, wavelength_angstrom). A file that
cannot be used, or a program that fails, raises vx2.Error (a RuntimeError)
with the message of the reader or the program.
"""
from ._core import Error, Markers, Motor, Pattern, Profile, RawDetector, RawScan, Scan
from ._core import read_gsas, read_raw, read_scan
from ._reduce import Reduction, find_program, programs, reduce

for _cls in (Error, Markers, Motor, Pattern, Profile, RawDetector, RawScan, Scan):
    _cls.__module__ = "vx2"
del _cls

__all__ = [
    "Error", "Markers", "Motor", "Pattern", "Profile", "RawDetector", "RawScan", "Reduction", "Scan",
    "find_program", "programs", "read_gsas", "read_raw", "read_scan", "reduce",
]
