"""vx2.reduce: tessup and merlow run on scan files, as the command lines
would run them, each with --summary; the pattern and both summaries back."""
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from ._core import Error, read_gsas

# Programs set by the caller: vx2.programs["tessup"] = "/path/to/tessup".
programs = {}


def _program_dirs():
    try:
        from ._paths import PROGRAM_DIRS
    except ImportError:
        PROGRAM_DIRS = []
    dirs = [Path(d) for d in PROGRAM_DIRS]
    # An installed package: PREFIX/lib/pythonX.Y/dist-packages/vx2 -> PREFIX/bin.
    here = Path(__file__).resolve().parent
    dirs += [p / "bin" for p in here.parents[:5]]
    return dirs


def find_program(name):
    """The path of tessup or merlow: vx2.programs[name], the environment
    variable VX2_TESSUP or VX2_MERLOW, the build tree or the bin directory
    beside the installed package, then the PATH."""
    given = programs.get(name) or os.environ.get("VX2_" + name.upper())
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            raise Error(f"{name}: {given} is not an executable file")
        return str(given)
    for d in _program_dirs():
        p = d / name
        if p.is_file() and os.access(p, os.X_OK):
            return str(p)
    found = shutil.which(name)
    if found:
        return found
    raise Error(f"{name} not found: set vx2.programs['{name}'] or put it on the PATH")


class Reduction:
    """What vx2.reduce made: the pattern (the first .gsas; patterns holds
    one per output group), the run summaries of tessup and merlow as
    dicts, the files written (none kept without a workdir) and the
    programs' standard error."""

    def __init__(self, patterns, tessup_summary, merlow_summary, workdir, files, stderr):
        self.patterns = patterns
        self.pattern = patterns[0]
        self.tessup_summary = tessup_summary
        self.merlow_summary = merlow_summary
        self.workdir = workdir
        self.files = files
        self.stderr = stderr

    def __repr__(self):
        return f"<vx2.Reduction {self.pattern.path}: {len(self.pattern)} points>"


def _run(argv, cwd, summary_path, what):
    try:
        done = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace")
    except OSError as e:
        raise Error(f"{argv[0]}: cannot run: {e.strerror}") from None
    summary = None
    try:
        with open(summary_path, encoding="utf-8") as f:
            summary = json.load(f)
    except (OSError, ValueError):
        pass
    if done.returncode != 0:
        lines = [l for l in done.stderr.splitlines() if l.strip()]
        reason = (summary or {}).get("reason", "")
        text = f"{what} ended with status {done.returncode}"
        if reason:
            text += f": {reason}"
            # The reason is one of the program's messages: not twice.
            lines = [l for l in lines if l.strip() != reason.strip()]
        if lines:
            text += "\n" + "\n".join(lines[-20:])
        raise Error(text)
    if summary is None:
        raise Error(f"{what} left no readable summary {summary_path}")
    return summary, done.stderr


def _outputs(summary, suffix):
    return [o["name"] for o in summary.get("outputs", [])
            if o.get("name", "").endswith(suffix) and "removed" not in o]


def reduce(scans, cut=3.0, keep=False, workdir=None, tessup_options=(), merlow_options=(),
           tessup=None, merlow=None):
    """Runs tessup and merlow on the scan files.

    scans: a path or a list of paths of .vx2 files. cut: the low-angle cut
    in degrees (tessup -c); keep=True keeps every point instead (-k).
    workdir: where the scans are copied and the programs run (created when
    missing; the files stay there); None: a temporary directory, removed
    afterwards. tessup_options, merlow_options: further arguments, such as
    ["-s"] to sum, ["--propagate-esd"]. tessup, merlow: the programs to run
    (default: find_program). Returns a Reduction; a failed run raises
    vx2.Error with the program's messages.
    """
    if isinstance(scans, (str, os.PathLike)):
        scans = [scans]
    scans = [Path(s) for s in scans]
    if not scans:
        raise Error("reduce: no scan file given")
    for s in scans:
        if not s.is_file():
            raise Error(f"{s}: no such scan file")
    names = [s.name for s in scans]
    if len(set(names)) != len(names):
        raise Error("reduce: two scans of the same name: " + ", ".join(names))
    tessup = tessup or find_program("tessup")
    merlow = merlow or find_program("merlow")
    cut_option = "-k" if keep else f"-c{float(cut):g}"

    temporary = workdir is None
    work = Path(tempfile.mkdtemp(prefix="vx2-reduce-")) if temporary else Path(workdir)
    try:
        work.mkdir(parents=True, exist_ok=True)
        for s in scans:
            target = work / s.name
            if target.exists():
                if target.samefile(s) or target.read_bytes() == s.read_bytes():
                    continue
                raise Error(f"{target} exists and differs from {s}: not replaced")
            shutil.copyfile(s, target)
        base = Path(names[0]).stem
        tessup_json = work / f"{base}.tessup.json"
        merlow_json = work / f"{base}.merlow.json"
        targv = [tessup, cut_option, "--no-question", "--summary", tessup_json.name, *map(str, tessup_options),
                 *names]
        tsum, terr = _run(targv, work, tessup_json, "tessup")
        raws = _outputs(tsum, ".raw")
        if not raws:
            raise Error("tessup wrote no .raw file (options: " + " ".join(targv[1:]) + ")")
        margv = [merlow, "--summary", merlow_json.name, *map(str, merlow_options), *raws]
        msum, merr = _run(margv, work, merlow_json, "merlow")
        gsas = _outputs(msum, ".gsas")
        if not gsas:
            raise Error("merlow wrote no .gsas file (options: " + " ".join(margv[1:]) + ")")
        patterns = [read_gsas(str(work / g)) for g in gsas]
        files = [] if temporary else [str(work / n) for n in raws + gsas + _outputs(msum, ".inst")]
        return Reduction(patterns, tsum, msum, None if temporary else str(work), files,
                         {"tessup": terr, "merlow": merr})
    finally:
        if temporary:
            shutil.rmtree(work, ignore_errors=True)
