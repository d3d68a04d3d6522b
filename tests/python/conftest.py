"""Fixtures of the Python module's tests: the built programs (VX2_TESSUP,
VX2_MERLOW and VX2_BIN, set by ctest), the bundled examples, and readers of
the text files written here, independently of the module."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

EXAMPLES = Path(os.environ.get("VX2_EXAMPLES", Path(__file__).resolve().parents[2] / "examples"))


def program(name):
    p = os.environ.get("VX2_BIN" if name == "vx2" else "VX2_" + name.upper()) or shutil.which(name)
    if not p:
        pytest.skip(f"{name} not built")
    return p


def run(argv, cwd, check=True):
    done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if check and done.returncode != 0:
        raise AssertionError(f"{argv} ended with {done.returncode}:\n{done.stderr}")
    return done


@pytest.fixture(scope="session")
def reduced(tmp_path_factory):
    """sample.vx2 reduced by the programs themselves, with summaries."""
    d = tmp_path_factory.mktemp("reduced")
    shutil.copy(EXAMPLES / "sample.vx2", d)
    run([program("tessup"), "-c3", "--summary", "tessup.json", "sample"], d)
    run([program("merlow"), "--summary", "merlow.json", "sample"], d)
    return d


# ---------------------------------------------------------------- the text files, read here

def parse_scan(path):
    lines = Path(path).read_text().split("\n")
    h = lines[0]
    out = {"date": h[16:27].strip(), "monitor": float(h[46:55]), "prefactor": int(h[55:60]),
           "points": int(h[68:73]), "title": lines[2][:50].rstrip()}
    values, k = [], 3
    while len(values) < 12:
        values += lines[k].replace(",", " ").split()
        k += 1
    out["collimations"] = [int(v) for v in values[:4]]
    out["wavelength"] = float(values[7])
    out["temperature"] = float(values[8])
    scl = out["detectors"] = int(values[11])
    k += 1
    out["motors"] = {}
    for line in lines[k:k + 2]:
        out["motors"][int(line[0:3])] = tuple(float(line[c:c + 9]) for c in (6, 15, 24))
    k += 3
    per = -(-scl // 11)

    def block(rows):
        return [float(r[c:c + 7]) for r in rows for c in range(0, len(r.rstrip()), 7)][:scl]

    out["scale"] = block(lines[k:k + per])
    k += per
    out["mono"] = lines[k][36:41].strip()
    out["zero"] = block(lines[k + 1:k + 1 + per])
    k += 1 + per + 2
    counts, markers = [], {}
    for line in lines[k:]:
        if line.startswith("$ M4="):
            i = len(counts) // scl
            m = re.match(r"\$ M4=\s*(\S+)(?:\s+C=\s*(\S+))?(?:\s+T=\s*(\S+))?", line)
            markers[i] = tuple(float(g) if g else np.nan for g in m.groups())
        elif line.strip() and not line.startswith("$"):
            counts += [int(v) if v.strip() else 0 for v in line.rstrip().rstrip(",").split(",")]
    n = len(counts) // scl
    out["counts"] = np.array(counts[:n * scl]).reshape(n, scl)
    out["markers"] = np.array([markers.get(i, (np.nan,) * 3) for i in range(n)])
    return out


def parse_raw(path):
    lines = Path(path).read_text().split("\n")
    out = {"title": lines[0][:50].rstrip(), "wavelength": float(lines[0][50:58]),
           "mono": lines[0][65:70].strip(), "monitor": float(lines[0][70:84]), "detectors": []}
    k = 2
    while k < len(lines) and lines[k].strip():
        d = lines[k]
        ang1, dang, zero, n = int(d[0:8]), int(d[8:16]), float(d[32:40]), int(d[45:50])
        rows = max(1, -(-n // 12))
        counts = [int(r[c:c + 6]) for r in lines[k + 1:k + 1 + rows] for c in range(0, len(r), 6)]
        out["detectors"].append({"scale": float(d[24:32]), "zero_deg": zero / 100, "counts": np.array(counts),
                                 "two_theta": (ang1 + dang * np.arange(n) - zero) / 100})
        k += 1 + rows
    return out


def parse_gsas(path):
    records = Path(path).read_bytes().decode("ascii").split("\r\n")
    b = next(i for i, r in enumerate(records) if r.startswith("BANK"))
    npts, start, step = int(records[b][8:16]), float(records[b][31:41]), float(records[b][41:51])
    pairs = [float(r[c:c + 8]) for r in records[b + 1:] if r for c in range(0, 80, 8)]
    y, e = np.array(pairs[0::2][:npts]), np.array(pairs[1::2][:npts])
    return {"title": records[0][:50].rstrip(), "two_theta": (start + step * np.arange(npts)) / 100,
            "intensity": np.where(e > 0, y, np.nan), "esd": np.where(e > 0, e, np.nan), "defined": e > 0}


def inst_wavelength(path):
    for r in Path(path).read_bytes().decode("ascii").split("\r\n"):
        if r.startswith("INS  1 ICONS"):
            return float(r[12:22])
    return None


def gsas_text(title, start_centideg, step_centideg, pairs):
    """A small GSAS data file: 80-column records and CR LF."""
    recs = [title.ljust(80), "BANK  1 %8d%8d CONST %10.2f%10.2f 0 0 ESD" % (
        len(pairs), -(-len(pairs) // 5), start_centideg, step_centideg)]
    flat = [v for p in pairs for v in p] + [0.0] * ((-len(pairs) % 5) * 2)
    for i in range(0, len(flat), 10):
        recs.append("".join("%8s" % (str(int(v)) + ".") for v in flat[i:i + 10]))
    return "".join(r.ljust(80) + "\r\n" for r in recs)
