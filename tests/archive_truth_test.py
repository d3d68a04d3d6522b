#!/usr/bin/env python3
"""A simulated archive with a known truth, reduced by vx2 reduce: every scan
is made with one known fault (or none), and the table's class of each row is
compared with what that fault must give. Prints the confusion table (truth
against class) and fails on a row outside what its truth allows.

    archive_truth_test.py VX2 TESSUP MERLOW [--keep DIR]
"""
import collections
import csv
import os
import shutil
import subprocess
import sys
import tempfile

vx2, tessup, merlow = sys.argv[1:4]
keep = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--keep" else None

# truth: (how many, vx2 sim options or a maker, classes it may get)
OK = {"ok"}
KINDS = collections.OrderedDict([
    ("clean", (24, [], OK)),
    ("CR LF", (4, ["--crlf"], OK)),
    ("rutile", (4, ["--phase", "rutile"], OK)),
    ("truncated", (4, ["--truncate", "150"], {"data dropped"})),
    ("letter in a count", (3, "letter", {"data dropped"})),
    ("dead detector", (3, ["--dead", "9"], {"ok", "warnings", "data dropped"})),
    ("spiky detector", (3, ["--spiky", "14"], {"ok", "warnings"})),
    ("broken header", (2, "header", {"failed"})),
    ("not a scan file", (2, "text", {"failed"})),
    ("empty file", (2, "empty", {"failed"})),
    ("dangling link", (2, "dangling", {"failed"})),
])


def sim(path, seed, opts):
    subprocess.run([vx2, "sim", "--seed", str(seed), "--sample-seed", str(seed % 5 + 1),
                    "-o", path] + opts, check=True)


def make(path, seed, how):
    if isinstance(how, list):
        sim(path, seed, how)
    elif how == "letter":
        sim(path, seed, [])
        text = open(path).read()
        # The first count of a point in the middle of the scan gets a letter.
        at = text.find("\n", text.find("\n$ M4=", len(text) // 2) + 1) + 1
        open(path, "w").write(text[:at] + "O" + text[at + 1:])
    elif how == "header":
        sim(path, seed, [])
        lines = open(path).read().split("\n")
        lines[4] = "  x.5401  ???.0  0.0  0.0 32"
        open(path, "w").write("\n".join(lines))
    elif how == "text":
        open(path, "w").write("Notes of the beam time\nnothing measured today\n")
    elif how == "empty":
        open(path, "w").close()
    elif how == "dangling":
        os.symlink(path + ".gone", path)


def main():
    work = keep or tempfile.mkdtemp(prefix="vx2-truth-")
    os.makedirs(work, exist_ok=True)
    os.chdir(work)
    truth = {}
    seed = 0
    for kind, (n, how, _) in KINDS.items():
        folder = "archive/" + kind.replace(" ", "-")
        os.makedirs(folder, exist_ok=True)
        for i in range(n):
            seed += 1
            path = f"{folder}/scan{i + 1}.vx2"
            make(path, seed, how)
            truth[path] = kind
    # The same scan listed twice is one job and one row.
    names = sorted(truth) + [sorted(truth)[0]]
    with open("scans.txt", "w") as f:
        f.write("".join(n + "\n" for n in names))
    r = subprocess.run([vx2, "reduce", "-c3", "-j2", "--list", "scans.txt", "--root", "archive", "-o", "reduced",
                        "--tessup", tessup, "--merlow", merlow], capture_output=True, text=True)
    if r.returncode != 1:
        sys.exit(f"vx2 reduce: status {r.returncode} (1 expected: the archive has failed rows)\n{r.stderr}")
    rows = list(csv.DictReader(open("reduced/table.csv")))
    by_scan = {}
    for row in rows:
        rel = os.path.relpath(os.path.join(work, row["scan"]) if not os.path.isabs(row["scan"]) else row["scan"],
                              os.path.join(work))
        by_scan[rel] = row
    bad = []
    if len(rows) != len(truth):
        bad.append(f"{len(rows)} rows for {len(truth)} scans")
    classes = ["ok", "warnings", "data dropped", "failed"]
    table = collections.OrderedDict((k, collections.Counter()) for k in KINDS)
    for path, kind in truth.items():
        row = by_scan.get(path)
        if row is None:
            bad.append(f"{path}: no row")
            continue
        table[kind][row["class"]] += 1
        if row["class"] not in KINDS[kind][2]:
            bad.append(f"{path} ({kind}): {row['class']}: {row['reason']}")
    # Distinct reasons for the failures of different causes.
    reasons = {kind: {by_scan[p]["reason"] for p, k in truth.items() if k == kind and p in by_scan}
               for kind in ("broken header", "not a scan file", "empty file", "dangling link")}
    if reasons["broken header"] & reasons["not a scan file"]:
        bad.append(f"a broken header and a file that is not a scan give the same reason: {reasons}")
    if not any("No such file or directory" in x for x in reasons["dangling link"]):
        bad.append(f"a dangling link should give the system's reason: {reasons['dangling link']}")

    width = max(len(k) for k in KINDS)
    print(f"| truth | " + " | ".join(classes) + " |")
    print("|---|" + "---|" * len(classes))
    for kind, counts in table.items():
        print(f"| {kind:<{width}} | " + " | ".join(str(counts[c]) for c in classes) + " |")
    print()
    for kind, rs in reasons.items():
        print(f"{kind}: {sorted(rs)}")
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
    if bad:
        sys.exit("\n".join(bad))


main()
