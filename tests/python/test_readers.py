"""vx2.read_scan, read_raw and read_gsas against the text of the files,
read here column by column."""
import shutil

import numpy as np
import pytest

import vx2
from conftest import EXAMPLES, gsas_text, inst_wavelength, parse_gsas, parse_raw, parse_scan, program, run


# sample: parameter values on one line; example: on two, markers with angles
# off the grid; sum1: another sample and step.
@pytest.mark.parametrize("name", ["sample.vx2", "example.vx2", "sum1.vx2"])
def test_scan_equals_its_text(name):
    want = parse_scan(EXAMPLES / name)
    s = vx2.read_scan(EXAMPLES / name)
    assert (s.title, s.date, s.monochromator) == (want["title"], want["date"], want["mono"])
    assert (s.monitor, s.prefactor, s.points, s.detectors) == (
        want["monitor"], want["prefactor"], want["points"], want["detectors"])
    assert s.monitor_total == want["monitor"] * want["prefactor"]
    assert (s.wavelength_angstrom, s.temperature_k) == (want["wavelength"], want["temperature"])
    assert list(s.collimations_arcmin) == want["collimations"]
    for m, (start, step, end) in want["motors"].items():
        assert (s.motors[m].start_deg, s.motors[m].step_deg, s.motors[m].end_deg) == (start, step, end)
    assert s.counts.shape == (s.points, s.detectors)
    np.testing.assert_array_equal(s.counts, want["counts"])
    np.testing.assert_array_equal(s.scale, want["scale"])
    np.testing.assert_array_equal(s.zero_centideg, want["zero"])
    np.testing.assert_allclose(s.zero_deg, np.array(want["zero"]) / 100, rtol=0, atol=1e-12)
    got = np.column_stack([s.markers.angle_deg, s.markers.count_time_s, s.markers.temperature_k])
    np.testing.assert_array_equal(got, want["markers"])
    assert s.warning == ""


def test_scan_cut_short_keeps_its_complete_points(tmp_path):
    text = (EXAMPLES / "sample.vx2").read_text()
    marker = [i for i in range(len(text)) if text.startswith("$ M4=", i)][11]
    cut = tmp_path / "cut.vx2"
    cut.write_text(text[:marker + 60])  # point 12 half written
    s = vx2.read_scan(cut)
    assert s.points == 11 and "ends early" in s.warning
    np.testing.assert_array_equal(s.counts, vx2.read_scan(EXAMPLES / "sample.vx2").counts[:11])
    assert len(s.markers.angle_deg) == 11


def test_raw_equals_its_text(reduced):
    want = parse_raw(reduced / "sample.raw")
    r = vx2.read_raw(reduced / "sample.raw")
    assert (r.title, r.wavelength_angstrom, r.monochromator, r.monitor) == (
        want["title"], want["wavelength"], want["mono"], want["monitor"])
    assert len(r.detectors) == len(want["detectors"]) == 32
    for d, w in zip(r.detectors, want["detectors"]):
        assert (d.scale, d.zero_deg) == (w["scale"], pytest.approx(w["zero_deg"], abs=1e-12))
        np.testing.assert_array_equal(d.counts, w["counts"])
        np.testing.assert_allclose(d.two_theta_deg, w["two_theta"], rtol=0, atol=1e-9)


def test_raw_of_dropped_detector_keeps_negative_counts(tmp_path):
    shutil.copy(EXAMPLES / "sample.vx2", tmp_path)
    run([program("tessup"), "-k", "-d7", "sample"], tmp_path)
    r = vx2.read_raw(tmp_path / "sample.raw")
    assert (r.detectors[6].counts <= 0).all() and (r.detectors[6].counts < 0).any()
    assert (r.detectors[5].counts >= 0).all()


def test_gsas_equals_its_text(reduced):
    want = parse_gsas(reduced / "sample.gsas")
    p = vx2.read_gsas(reduced / "sample.gsas")
    assert p.title == want["title"] and p.inst_path.endswith("sample.inst")
    np.testing.assert_allclose(p.two_theta_deg, want["two_theta"], rtol=0, atol=1e-9)
    np.testing.assert_array_equal(p.intensity, want["intensity"])
    np.testing.assert_array_equal(p.esd, want["esd"])
    np.testing.assert_array_equal(p.defined, want["defined"])
    wl = inst_wavelength(reduced / "sample.inst")
    assert p.wavelength_angstrom == wl
    assert [pr.type for pr in p.profiles] == [1, 2, 3]
    assert len(p.profiles[2].coefficients) == 19
    theta = np.radians(want["two_theta"] / 2)
    np.testing.assert_allclose(p.d_spacing_angstrom(), wl / (2 * np.sin(theta)))
    np.testing.assert_allclose(p.q_inv_angstrom(), 4 * np.pi * np.sin(theta) / wl)


def test_gsas_undefined_points_are_nan(tmp_path):
    g = tmp_path / "gap.gsas"
    g.write_text(gsas_text("gap", 300, 5, [(10, 3), (0, 0), (12, 4), (-2, 1), (0, 0), (7, 2), (0, 0)]),
                 newline="")
    p = vx2.read_gsas(g)
    assert p.inst_path is None and p.wavelength_angstrom is None
    np.testing.assert_array_equal(p.defined, [True, False, True, True, False, True, False])
    np.testing.assert_array_equal(p.intensity, [10, np.nan, 12, -2, np.nan, 7, np.nan])
    np.testing.assert_array_equal(p.esd, [3, np.nan, 4, 1, np.nan, 2, np.nan])
    np.testing.assert_allclose(p.two_theta_deg, [3.0, 3.05, 3.1, 3.15, 3.2, 3.25, 3.3])
    with pytest.raises(vx2.Error, match="wavelength"):
        p.d_spacing_angstrom()


def test_gsas_with_inst_given(reduced, tmp_path):
    g = tmp_path / "gap.gsas"
    g.write_text(gsas_text("gap", 300, 5, [(10, 3)]), newline="")
    p = vx2.read_gsas(g, inst=reduced / "sample.inst")
    assert p.wavelength_angstrom == inst_wavelength(reduced / "sample.inst")


def _bad_files(tmp, reduced):
    (tmp / "text.vx2").write_text("just some text\n")
    raw = (reduced / "sample.raw").read_text()
    (tmp / "cut.raw").write_text(raw[:raw.index("\n", 400)] + "\n")
    gsas = (reduced / "sample.gsas").read_bytes()
    (tmp / "bad.gsas").write_bytes(gsas[:3 * 82] + b"    77x." + gsas[3 * 82 + 8:])
    (tmp / "empty.gsas").write_bytes(b"")


@pytest.mark.parametrize("reader,name,message", [
    (vx2.read_scan, "missing.vx2", "No such file"),
    (vx2.read_scan, "text.vx2", "text.vx2"),
    (vx2.read_raw, "missing.raw", "No such file"),
    (vx2.read_raw, "text.vx2", "records 1-2"),
    (vx2.read_raw, "cut.raw", "cut.raw: records"),
    (vx2.read_gsas, "bad.gsas", "bad.gsas: record 4"),
    (vx2.read_gsas, "empty.gsas", "empty.gsas"),
    (lambda p: vx2.read_gsas(p, inst="missing.inst"), "bad.gsas", "missing.inst"),
])
def test_unusable_file_raises_error_naming_it(tmp_path, reduced, reader, name, message):
    _bad_files(tmp_path, reduced)
    if name == "bad.gsas" and "inst" in message:
        (tmp_path / "bad.gsas").write_bytes((reduced / "sample.gsas").read_bytes())
    with pytest.raises(vx2.Error, match=message) as e:
        reader(str(tmp_path / name))
    assert isinstance(e.value, RuntimeError)
