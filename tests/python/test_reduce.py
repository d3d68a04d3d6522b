"""vx2.reduce: the same files as the programs run by hand, the summaries as
dicts, and every failure as vx2.Error with the program's message."""
import hashlib
import shutil

import numpy as np
import pytest

import vx2
from conftest import EXAMPLES, program, run


@pytest.mark.parametrize("scans,kwargs,by_hand", [
    (["sample.vx2"], {"cut": 3.0}, (["-c3", "sample"], ["sample"])),
    (["sum1.vx2", "sum2.vx2"], {"keep": True, "merlow_options": ["-s", "--propagate-esd"]},
     (["-k", "sum1", "sum2"], ["-s", "--propagate-esd", "sum1", "sum2"])),
])
def test_reduce_writes_what_the_programs_write(tmp_path, scans, kwargs, by_hand):
    hand, work = tmp_path / "hand", tmp_path / "work"
    hand.mkdir()
    for s in scans:
        shutil.copy(EXAMPLES / s, hand)
    run([program("tessup"), *by_hand[0]], hand)
    run([program("merlow"), *by_hand[1]], hand)

    r = vx2.reduce([EXAMPLES / s for s in scans], workdir=work, **kwargs)
    written = {p.split("/")[-1] for p in r.files}
    assert written and written <= {p.name for p in hand.iterdir()}
    for name in written:
        assert (work / name).read_bytes() == (hand / name).read_bytes(), name
    first = scans[0].replace(".vx2", "")
    np.testing.assert_array_equal(r.pattern.intensity, vx2.read_gsas(hand / f"{first}.gsas").intensity)
    assert len(r.patterns) == 1

    t, m = r.tessup_summary, r.merlow_summary
    assert (t["program"], m["program"], t["exit_status"], m["exit_status"]) == ("tessup", "merlow", 0, 0)
    assert by_hand[0][0] in t["command_line"]
    digest = {o["name"]: o.get("sha256") for o in m["outputs"]}
    assert digest[f"{first}.gsas"] == hashlib.sha256((work / f"{first}.gsas").read_bytes()).hexdigest()


def test_reduce_without_workdir_leaves_nothing(tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    import tempfile
    monkeypatch.setattr(tempfile, "tempdir", None)
    r = vx2.reduce(EXAMPLES / "sample.vx2")
    assert r.workdir is None and r.files == [] and list(tmp_path.iterdir()) == []
    assert len(r.pattern) == len(r.pattern.intensity) > 1000 and r.pattern.wavelength_angstrom == 1.5401


def test_reduce_failures_raise_error_with_the_message(tmp_path):
    bad = tmp_path / "notascan.vx2"
    bad.write_text("no scan here\n")
    with pytest.raises(vx2.Error, match="tessup ended with status 1") as e:
        vx2.reduce(bad, workdir=tmp_path / "w1")
    assert "notascan" in str(e.value)

    with pytest.raises(vx2.Error, match="merlow ended with status 2"):
        vx2.reduce(EXAMPLES / "sample.vx2", workdir=tmp_path / "w2", merlow_options=["--no-such-option"])

    # A second run into the same folder: tessup keeps the .raw it finds there.
    work = tmp_path / "w3"
    vx2.reduce(EXAMPLES / "sample.vx2", workdir=work)
    before = (work / "sample.raw").read_bytes()
    with pytest.raises(vx2.Error, match="tessup"):
        vx2.reduce(EXAMPLES / "sample.vx2", workdir=work)
    assert (work / "sample.raw").read_bytes() == before

    with pytest.raises(vx2.Error, match="no such scan file"):
        vx2.reduce(tmp_path / "missing.vx2")
    with pytest.raises(vx2.Error, match="nothing: cannot run"):
        vx2.reduce(EXAMPLES / "sample.vx2", tessup=str(tmp_path / "nothing"))
