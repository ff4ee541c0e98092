#!/usr/bin/env python3
"""Runs two vetrix binaries on the same documents and compares everything
they produce: exit status, standard output and error, the problem report,
every table of the database (rows with their rowids) and sqlite_master, and,
for the larger documents, the OrxTxt directory, the GTFS feed and the NeTEx
document byte for byte, and the members of the QGIS project (the run's own
directory, where a member names it, read as one placeholder).

The documents: the examples, tests/data, the fuzz seeds and regressions,
documents of orxgen with planted faults (when --orxgen is given), and
mutants of the small seeds made here with a fixed random seed (attributes
dropped or emptied, elements moved, duplicated, renamed or wrapped in
another section, dates and times made impossible).

Usage: compare_binaries.py OLD NEW [--orxgen ORXGEN] [--mutants N] [--keep DIR]
       [--ignore-stderr-after TEXT]
Exit status 0 when every document gives the same results, 1 otherwise.
"""
import argparse
import csv
import filecmp
import os
import random
import re
import sqlite3
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NAMES = ["Fermate", "Fmt", "Rivendite", "Riv", "Cadenze", "Cad", "Calendario", "Kal", "Tratte", "Trt", "Geom",
         "Pt", "Percorsi", "Itn", "ItnTrt", "CorsaStd", "StdFmt", "Lotto", "Ente", "Linea", "AzLinea", "Gestore",
         "Subappalto", "Corsa", "Periodo", "OrxXml"]
SECTIONS = ["Fermate", "Rivendite", "Cadenze", "Calendario", "Tratte", "Percorsi", "Lotto", "Itn", "CorsaStd",
            "Corsa", "Geom", "Trt", "Ignota"]
TAG = re.compile(r"<[A-Za-z][^<>]*/>")
ATTR = re.compile(r'\s([A-Za-z]+)="([^"]*)"')


def mutate(text, rng):
    tags = [m for m in TAG.finditer(text)]
    op = rng.randrange(10)
    if op == 0 and tags:  # drop an attribute
        m = rng.choice(tags)
        attrs = list(ATTR.finditer(m.group(0)))
        if attrs:
            a = rng.choice(attrs)
            s = m.start() + a.start()
            return text[:s] + text[m.start() + a.end():]
    if op == 1 and tags:  # move a self-closing element elsewhere
        m = rng.choice(tags)
        rest = text[:m.start()] + text[m.end():]
        cuts = [k.start() for k in re.finditer(r"<", rest)][1:]
        if cuts:
            c = rng.choice(cuts)
            return rest[:c] + m.group(0) + rest[c:]
    if op == 2 and tags:  # duplicate an element
        m = rng.choice(tags)
        return text[:m.end()] + m.group(0) + text[m.end():]
    if op == 3 and tags:  # rename an element
        m = rng.choice(tags)
        name = re.match(r"<([A-Za-z]+)", m.group(0)).group(1)
        new = rng.choice(NAMES)
        return text[:m.start()] + m.group(0).replace(name, new, 1) + text[m.end():]
    if op == 4:  # wrap a run of lines in a section
        lines = text.split("\n")
        a = rng.randrange(2, max(3, len(lines) - 1))
        b = min(len(lines) - 1, a + rng.randrange(1, 6))
        s = rng.choice(SECTIONS)
        attrs = ' code="1" name="x" id="5" tempo="3" v="A" idStd="1" parte="07:00" enteCode="1" enteName="e" pts="1"'
        lines.insert(b, "</%s>" % s)
        lines.insert(a, "<%s%s>" % (s, attrs if rng.random() < 0.5 else ""))
        return "\n".join(lines)
    if op == 5 and tags:  # empty or spoil an attribute value
        m = rng.choice(tags)
        attrs = list(ATTR.finditer(m.group(0)))
        if attrs:
            a = rng.choice(attrs)
            vals = ["", "abc", "4294967297", "99999999999999999999", "-1", "29/02/2026", "31/04/2025",
                    "01/13/2025", "25:61", "99:99", "-1:30", "06.30", "1e999", "S", "0", "00/00/0000"]
            s = m.start() + a.start(2)
            return text[:s] + rng.choice(vals) + text[m.start() + a.end(2):]
    if op == 6:  # case of a name
        m = rng.choice(tags) if tags else None
        if m:
            return text[:m.start()] + m.group(0).upper() + text[m.end():]
    if op == 7:  # delete a line
        lines = text.split("\n")
        del lines[rng.randrange(2, len(lines))]
        return "\n".join(lines)
    if op == 8:  # duplicate a line
        lines = text.split("\n")
        k = rng.randrange(2, len(lines))
        lines.insert(k, lines[k])
        return "\n".join(lines)
    if op == 9:  # the level
        return text.replace('level="2.0"', 'level="1.0"', 1) if 'level="2.0"' in text else \
            text.replace('level="1.0"', 'level="2.0"', 1)
    return text


def table_dump(db):
    if not os.path.exists(db):
        return None
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        out = []
        master = con.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid").fetchall()
        out.append(("sqlite_master", master))
        for (kind, name, _, sql) in master:
            if kind != "table" or name.startswith("sqlite_") or (sql or "").upper().startswith("CREATE VIRTUAL"):
                continue
            # Tables that hold times of the run.
            if name in ("spatialite_history", "geometry_columns_time", "geometry_columns_statistics"):
                rows = con.execute('SELECT rowid, * FROM "%s" ORDER BY rowid' % name).fetchall()
                rows = [tuple(v for v in r if not (isinstance(v, str) and re.match(r"\d{4}-\d\d-\d\d[T ]\d", v)))
                        for r in rows]
            else:
                try:
                    rows = con.execute('SELECT rowid, * FROM "%s" ORDER BY rowid' % name).fetchall()
                except sqlite3.OperationalError:
                    rows = con.execute('SELECT * FROM "%s"' % name).fetchall()
            out.append((name, rows))
        con.close()
        return out
    except sqlite3.DatabaseError as e:
        return "unreadable: %s" % e


def run(binary, doc, work, exports, extra):
    os.makedirs(work, exist_ok=True)
    db = os.path.join(work, "out.sqlite")
    rep = os.path.join(work, "report.csv")
    # The outputs are named relative to the run's directory, so that the
    # messages naming them (the summary's `dettagli in 'report.csv'`) read the
    # same for both binaries.
    args = [binary, "-x", doc, "-d", "out.sqlite", "-r", "report.csv", "--no-progress"] + extra
    if exports:
        args += ["-t", "txt", "-g", "gtfs", "--gtfs-url", "https://x.example", "-n", "netex.xml",
                 "--qgis-project", "project.qgz"]
    p = subprocess.run(args, capture_output=True, cwd=work, timeout=600)
    report = open(rep, "rb").read() if os.path.exists(rep) else None
    return p.returncode, p.stdout, p.stderr, report, table_dump(db)


def dir_differences(a, b):
    diffs = []
    for sub in ("txt", "gtfs"):
        da, dbb = os.path.join(a, sub), os.path.join(b, sub)
        if not os.path.isdir(da) and not os.path.isdir(dbb):
            continue
        fa = sorted(os.listdir(da)) if os.path.isdir(da) else []
        fb = sorted(os.listdir(dbb)) if os.path.isdir(dbb) else []
        if fa != fb:
            diffs.append("%s: files %s vs %s" % (sub, fa, fb))
            continue
        for f in fa:
            if not filecmp.cmp(os.path.join(da, f), os.path.join(dbb, f), shallow=False):
                diffs.append("%s/%s differs" % (sub, f))
    na, nb = os.path.join(a, "netex.xml"), os.path.join(b, "netex.xml")
    if os.path.exists(na) != os.path.exists(nb) or (os.path.exists(na) and not filecmp.cmp(na, nb, shallow=False)):
        diffs.append("netex.xml differs")
    members = []
    for work in (a, b):
        q = os.path.join(work, "project.qgz")
        if not os.path.exists(q):
            members.append(None)
            continue
        with zipfile.ZipFile(q) as z:
            members.append([(i.filename, z.read(i).replace(os.path.abspath(work).encode(), b"@WORK@"))
                            for i in z.infolist()])
    if members[0] != members[1]:
        diffs.append("project.qgz differs")
    return diffs


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--orxgen")
    ap.add_argument("--mutants", type=int, default=400)
    ap.add_argument("--seed", type=int, default=23)
    ap.add_argument("--keep", help="directory for the documents and outputs (default: a temporary one)")
    ap.add_argument("--ignore-stderr-line", action="append", default=[],
                    help="regular expression: standard-error lines of the new binary matching it are ignored")
    ap.add_argument("--ignore-report-effect", action="append", default=[],
                    help="report rows of the new binary with this effect are ignored")
    args = ap.parse_args()
    args.old, args.new = os.path.abspath(args.old), os.path.abspath(args.new)
    if args.orxgen:
        args.orxgen = os.path.abspath(args.orxgen)
    base = args.keep or tempfile.mkdtemp(prefix="vetrix-compare-")
    docs = []  # (name, path, with exports)
    for d, exports in ((os.path.join(ROOT, "examples"), True), (os.path.join(ROOT, "tests", "data"), False),
                       (os.path.join(ROOT, "tests", "fuzz", "seeds"), True),
                       (os.path.join(ROOT, "tests", "fuzz", "regressions"), False)):
        for f in sorted(os.listdir(d)):
            if f.endswith(".xml"):
                docs.append((f, os.path.join(d, f), exports))
    gen = os.path.join(base, "docs")
    os.makedirs(gen, exist_ok=True)
    if args.orxgen:
        for level in ("1", "2"):
            for faults in ("0", "7", "3"):
                path = os.path.join(gen, "town-l%s-f%s.xml" % (level, faults))
                subprocess.run([args.orxgen, "--preset", "town", "--level", level, "--faults", faults, "-o", path],
                               check=True, capture_output=True)
                docs.append((os.path.basename(path), path, True))
    rng = random.Random(args.seed)
    seeds = [os.path.join(ROOT, "tests", "fuzz", "seeds", f) for f in sorted(os.listdir(
        os.path.join(ROOT, "tests", "fuzz", "seeds")))]
    seed_texts = [open(s, encoding="utf-8").read() for s in seeds]
    for k in range(args.mutants):
        text = rng.choice(seed_texts)
        for _ in range(rng.randrange(1, 4)):
            text = mutate(text, rng)
        path = os.path.join(gen, "mutant-%04d.xml" % k)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        docs.append((os.path.basename(path), path, False))
    ignore = [re.compile(r) for r in args.ignore_stderr_line]
    failures = 0
    for name, path, exports in docs:
        wa, wb = os.path.join(base, "old", name), os.path.join(base, "new", name)
        a = run(args.old, path, wa, exports, [])
        b = list(run(args.new, path, wb, exports, []))
        if ignore:
            b[2] = b"".join(l for l in b[2].splitlines(keepends=True)
                            if not any(r.search(l.decode("utf-8", "replace")) for r in ignore))
        if args.ignore_report_effect and b[3] is not None:
            # The effect is one field of the row, wherever the report's layout puts it.
            b[3] = b"".join(l for l in b[3].splitlines(keepends=True)
                            if not set(next(csv.reader([l.decode("utf-8-sig", "replace").rstrip("\r\n")]), []))
                            & set(args.ignore_report_effect))
        diffs = [what for what, x, y in zip(("exit status", "stdout", "stderr", "report", "database"), a, b) if x != y]
        if exports:
            diffs += dir_differences(wa, wb)
        if diffs:
            failures += 1
            print("DIFFERENT %s: %s" % (path, ", ".join(diffs)))
    print("%d documents compared, %d different (outputs in %s)" % (len(docs), failures, base))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
