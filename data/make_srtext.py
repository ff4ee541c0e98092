#!/usr/bin/env python3
"""Builds data/srtext.tsv: the WKT of every entry of data/spatial_ref_sys.tsv.

    make_srtext.py SPATIAL_REF_SYS_TSV                 writes the dataset to stdout
    make_srtext.py SPATIAL_REF_SYS_TSV --check SRTEXT_TSV
                                                       exits 1 unless SRTEXT_TSV has
                                                       one well-formed row per entry

The WKT comes from the PROJ database through the `projinfo` command (Debian
package proj-bin), as "projinfo -q -o WKT1_GDAL --single-line EPSG:CODE":
WKT 1 in GDAL's dialect, with the EPSG authority on the system and on its
datum, ellipsoid and units: the form that SpatiaLite itself stores in
spatial_ref_sys.srtext, and from which GDAL's SQLite driver names a layer's
system and identifies it as EPSG:CODE. A code the PROJ database does not know
gets "Undefined", SpatiaLite's own default for the column. Rows keep the order
of SPATIAL_REF_SYS_TSV; the output is the same for the same PROJ database.

projinfo converts one object per call, so the calls run in a pool of worker
threads. The summary (PROJ version, rows, codes left "Undefined") goes to
standard error. --check needs no projinfo: it checks the row order, the srids
and the form of every text, not the WKT itself.
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

UNDEFINED = "Undefined"
HEADER = "srid\tsrtext"
NOT_FOUND = "crs not found"
# A WKT 1 reference system whose root node names its own EPSG code last.
WKT = re.compile(r'^(PROJCS|GEOGCS|GEOCCS|COMPD_CS)\[".*,AUTHORITY\["EPSG","(\d+)"\]\]$')


# The srids of a spatial_ref_sys dataset, in its order.
def read_srids(path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    if not lines or not lines[0].startswith("srid\t") or lines[-1] != "":
        sys.exit(f"{path}: not a spatial_ref_sys dataset")
    return [int(line.split("\t", 1)[0]) for line in lines[1:-1]]


# Returns the WKT of EPSG:`code`, or UNDEFINED when PROJ does not know the code.
def wkt_of(code):
    done = subprocess.run(
        ["projinfo", "-q", "-o", "WKT1_GDAL", "--single-line", f"EPSG:{code}"],
        capture_output=True, text=True, encoding="utf-8")
    text = done.stdout.strip()
    if done.returncode != 0 or not text:
        if NOT_FOUND in done.stderr:
            return UNDEFINED
        sys.exit(f"projinfo failed on EPSG:{code}: {done.stderr.strip() or 'no output'}")
    m = WKT.match(text)
    if not m or m.group(2) != str(code):
        sys.exit(f"EPSG:{code}: unexpected projinfo output: {text[:80]!r}")
    return text


# The release line projinfo prints with its usage, for the summary.
def proj_version():
    done = subprocess.run(["projinfo"], capture_output=True, text=True)
    first = (done.stdout or done.stderr).splitlines()
    return first[0] if first else "unknown"


# The whole dataset for `srids`, one projinfo call per code in a thread pool.
def generate(srids):
    if shutil.which("projinfo") is None:
        sys.exit("projinfo not found: install Debian's proj-bin package")
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
        texts = list(pool.map(wkt_of, srids))
    missing = [c for c, t in zip(srids, texts) if t == UNDEFINED]
    print(f"PROJ {proj_version()}: {len(srids)} rows, {len(missing)} codes unknown to PROJ "
          f"left {UNDEFINED}{': ' + ' '.join(map(str, missing)) if missing else ''}", file=sys.stderr)
    return HEADER + "\n" + "".join(f"{c}\t{t}\n" for c, t in zip(srids, texts))


# Checks that the dataset at `path` has one well-formed row per srid, in order.
def check(srids, path):
    with open(path, encoding="utf-8", newline="") as f:
        lines = f.read().split("\n")
    problems = []
    if lines[0] != HEADER:
        problems.append(f"header is not {HEADER!r}")
    if lines[-1] != "":
        problems.append("no final newline")
    rows = [line.split("\t") for line in lines[1:-1]]
    if len(rows) != len(srids):
        problems.append(f"{len(rows)} rows, the reference systems are {len(srids)}")
    undefined = 0
    for n, (row, code) in enumerate(zip(rows, srids), 2):
        if len(row) != 2 or row[0] != str(code):
            problems.append(f"line {n}: expected srid {code} and one text")
            continue
        if row[1] == UNDEFINED:
            undefined += 1
            continue
        m = WKT.match(row[1])
        if not m or m.group(2) != row[0] or "\r" in row[1]:
            problems.append(f"line {n}: srtext of {code} is not the WKT of EPSG:{code}")
    for p in problems[:20]:
        print(f"{path}: {p}", file=sys.stderr)
    if problems:
        return 1
    print(f"{path}: {len(rows)} rows aligned with the reference systems, {undefined} {UNDEFINED}")
    return 0


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--check"):
        sys.exit(__doc__)
    srids = read_srids(argv[1])
    if len(argv) == 4:
        return check(srids, argv[3])
    sys.stdout.write(generate(srids))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
