"""vx2 nexus read back with h5py: the NXmonopd layout, every group's
NX_class, the pattern point for point, the detectors of the .raw file and
the history of the summaries."""
import hashlib
import json
import subprocess

import numpy as np
import pytest

import vx2
from conftest import EXAMPLES, gsas_text, parse_gsas, program, run

h5py = pytest.importorskip("h5py")


@pytest.fixture(scope="module")
def vx2_bin():
    p = program("vx2")
    done = subprocess.run([p, "nexus", "none.gsas"], capture_output=True, text=True)
    if "built without NeXus support" in done.stderr:
        pytest.skip("vx2 built without NeXus support")
    return p


@pytest.fixture(scope="module")
def nexus(reduced, vx2_bin):
    run([vx2_bin, "nexus", "sample.gsas", "sample.raw", "-s", "tessup.json", "--summary", "merlow.json",
         "-o", "sample.nxs"], reduced)
    with h5py.File(reduced / "sample.nxs", "r") as f:
        yield f


def text(v):
    return v.decode() if isinstance(v, bytes) else str(v)


GROUPS = {
    "/": "NXroot", "entry": "NXentry", "entry/instrument": "NXinstrument", "entry/instrument/source": "NXsource",
    "entry/instrument/monochromator": "NXcrystal", "entry/instrument/detector": "NXdetector",
    "entry/sample": "NXsample", "entry/monitor": "NXmonitor", "entry/data": "NXdata",
    "entry/raw_1": "NXcollection", "entry/raw_1/detector_01": "NXdetector", "entry/raw_1/detector_32": "NXdetector",
    "entry/tessup": "NXprocess", "entry/merlow": "NXprocess", "entry/vx2_nexus": "NXprocess",
}


def test_every_group_has_its_nx_class(nexus):
    for path, cls in GROUPS.items():
        assert text(nexus[path].attrs["NX_class"]) == cls, path
    found = []
    nexus.visititems(lambda n, o: found.append(n) if isinstance(o, h5py.Group) and "NX_class" not in o.attrs
                     else None)
    assert found == []


def test_nxmonopd_fields(nexus, reduced):
    e = nexus["entry"]
    assert text(e["definition"][()]) == "NXmonopd"
    assert text(e["title"][()]) == "Silicon, Fd-3m, a = 5.43102 A"
    assert text(e["start_time"][()]) == "2026-12-12"  # the scan's date, 12-DEC-2026
    src = e["instrument/source"]
    assert [text(src[k][()]) for k in ("name", "type", "probe")] == ["unknown", "Reactor Neutron Source", "neutron"]
    wl = e["instrument/monochromator/wavelength"]
    assert wl[()] == 1.5401 and text(wl.attrs["units"]) == "angstrom"
    assert text(e["instrument/monochromator/type"][()]) == "Cu"
    assert list(e["instrument/monochromator/reflection"][()]) == [3, 1, 1]
    assert text(e["sample/name"][()]) == "Silicon, Fd-3m, a = 5.43102 A"
    assert e["sample/temperature"][()] == 295.0 and text(e["sample/temperature"].attrs["units"]) == "K"
    assert text(e["monitor/mode"][()]) == "monitor" and e["monitor/preset"][()] == 100000.0
    d = e["data"]
    assert (text(d.attrs["signal"]), text(d.attrs["axes"]), int(d.attrs["polar_angle_indices"])) == (
        "data", "polar_angle", 0)
    units = {k: text(d[k].attrs["units"]) for k in ("polar_angle", "data", "errors")}
    assert units == {"polar_angle": "degree", "data": "counts", "errors": "counts"}
    for k in ("polar_angle", "data"):
        assert d[k] == e["instrument/detector"][k]  # the same dataset, linked


def test_pattern_equals_the_gsas_file(nexus, reduced):
    p = vx2.read_gsas(reduced / "sample.gsas")
    d = nexus["entry/data"]
    np.testing.assert_array_equal(d["polar_angle"][()], p.two_theta_deg)
    np.testing.assert_array_equal(d["data"][()], p.intensity)
    np.testing.assert_array_equal(d["errors"][()], p.esd)
    np.testing.assert_array_equal(nexus["entry/instrument/detector/pixel_mask"][()] == 0, p.defined)


def test_detectors_equal_the_raw_file(nexus, reduced):
    r = vx2.read_raw(reduced / "sample.raw")
    g = nexus["entry/raw_1"]
    assert text(g["file_name"][()]) == "sample.raw" and g["monitor"][()] == r.monitor
    for det in r.detectors:
        h = g["detector_%02d" % det.number]
        np.testing.assert_array_equal(h["polar_angle"][()], det.two_theta_deg)
        np.testing.assert_array_equal(h["data"][()], det.counts)
        assert (h["scale_factor"][()], h["zero_offset"][()]) == (det.scale, det.zero_deg)


def test_processes_carry_the_summaries(nexus, reduced):
    for prog in ("tessup", "merlow"):
        s = json.loads((reduced / f"{prog}.json").read_text())
        g = nexus["entry/" + prog]
        assert text(g["program"][()]) == prog and text(g["version"][()]) == s["version"]
        assert text(g["command_line"][()]).split() == s["command_line"]
        assert [text(x) for x in g["input_files"][()]] == [i["name"] for i in s["inputs"]]
        for name, digest in zip(g["input_files"][()], g["input_sha256"][()]):
            assert text(digest) == hashlib.sha256((reduced / text(name)).read_bytes()).hexdigest()
    g = nexus["entry/vx2_nexus"]
    assert text(g["program"][()]) == "vx2 nexus"
    assert text(g["command_line"][()]).startswith("vx2 nexus sample.gsas sample.raw")
    digests = dict(zip(map(text, g["input_files"][()]), map(text, g["input_sha256"][()])))
    assert digests["sample.inst"] == hashlib.sha256((reduced / "sample.inst").read_bytes()).hexdigest()


def test_undefined_points_without_inst(tmp_path, vx2_bin):
    (tmp_path / "gap.gsas").write_text(gsas_text("gap", 300, 5, [(10, 3), (0, 0), (12, 4)]), newline="")
    done = run([vx2_bin, "nexus", "gap.gsas"], tmp_path)
    assert "no wavelength" in done.stderr and "temperature unknown" in done.stderr
    with h5py.File(tmp_path / "gap.nxs", "r") as f:
        np.testing.assert_array_equal(f["entry/data/data"][()], [10, np.nan, 12])
        assert list(f["entry/instrument/detector/pixel_mask"][()]) == [0, 1, 0]
        assert "wavelength" not in f["entry/instrument/monochromator"]


def test_refusals_write_nothing(tmp_path, reduced, vx2_bin):
    for f in ("sample.gsas", "sample.inst", "sample.raw", "tessup.json"):
        (tmp_path / f).write_bytes((reduced / f).read_bytes())
    (tmp_path / "broken.json").write_text('{"program": "tessup",\n  "version": }')
    (tmp_path / "other.json").write_text('{"program": "vx2"}')
    (tmp_path / "keep.nxs").write_bytes(b"mine")
    cases = [
        (["sample.gsas", "missing.raw"], "missing.raw"),
        (["sample.gsas", "-s", "broken.json"], "broken.json: line 2, column 14"),
        (["sample.gsas", "-s", "other.json"], "other.json: not a run summary"),
        (["sample.gsas", "--inst", "none.inst"], "none.inst"),
        (["sample.gsas", "-o", "keep.nxs"], "keep.nxs"),
        (["sample.gsas", "sample.raw", "-o", "sample.raw", "--force"], "sample.raw"),  # an input, never
    ]
    for args, message in cases:
        done = run([vx2_bin, "nexus", *args], tmp_path, check=False)
        assert done.returncode == 1 and message in done.stderr, (args, done.stderr)
    assert (tmp_path / "keep.nxs").read_bytes() == b"mine"
    assert (tmp_path / "sample.raw").read_bytes() == (reduced / "sample.raw").read_bytes()
    assert sorted(p.name for p in tmp_path.iterdir() if p.suffix == ".nxs" or p.name.startswith(".")) == ["keep.nxs"]
    run([vx2_bin, "nexus", "sample.gsas", "-o", "keep.nxs", "--force"], tmp_path)
    with h5py.File(tmp_path / "keep.nxs", "r") as f:
        assert text(f["entry/definition"][()]) == "NXmonopd"


def test_vx2_reduce_writes_each_jobs_nexus_file(tmp_path, vx2_bin):
    """vx2 reduce --nexus: BASE.nxs beside the job's results, holding the
    pattern of its .gsas and the provenance of both runs."""
    (tmp_path / "archive").mkdir()
    (tmp_path / "archive" / "sample.vx2").write_bytes((EXAMPLES / "sample.vx2").read_bytes())
    run([vx2_bin, "reduce", "-c3", "--nexus", "--no-report", "-j1", "--tessup", program("tessup"),
         "--merlow", program("merlow"), "-o", "out", "archive/sample.vx2"], tmp_path)
    job = tmp_path / "out" / "jobs" / "archive" / "sample"
    pattern = parse_gsas(job / "sample.gsas")
    with h5py.File(job / "sample.nxs", "r") as f:
        assert text(f["entry/definition"][()]) == "NXmonopd"
        np.testing.assert_array_equal(f["entry/data/data"][()], pattern["intensity"])
        for group in ("tessup", "merlow"):
            assert text(f[f"entry/{group}"].attrs["NX_class"]) == "NXprocess"
        assert text(f["entry/merlow/program"][()]) == "merlow"
    # Run again: the job is up to date, its NeXus file included.
    done = run([vx2_bin, "reduce", "-c3", "--nexus", "--no-report", "-j1", "--tessup", program("tessup"),
                "--merlow", program("merlow"), "-o", "out", "archive/sample.vx2"], tmp_path)
    assert "(0 run now, 1 up to date)" in done.stderr, done.stderr


def test_without_a_raw_file_start_time_is_left_out(tmp_path, reduced, vx2_bin):
    """Only the .raw carries the measurement's date: without one, start_time is
    not filled with the time a program ran or a file was written."""
    for name in ("sample.gsas", "sample.inst"):
        (tmp_path / name).write_bytes((reduced / name).read_bytes())
    done = run([vx2_bin, "nexus", "sample.gsas", "-o", "alone.nxs"], tmp_path)
    assert "warning: start_time left out: no .raw file gives the date of the measurement" in done.stderr
    with h5py.File(tmp_path / "alone.nxs", "r") as f:
        assert "start_time" not in f["entry"]
        assert text(f["entry/definition"][()]) == "NXmonopd"
