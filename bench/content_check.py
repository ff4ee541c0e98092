#!/usr/bin/env python3
"""Content check of two vetrix binaries: converts the same documents with
both and compares what they produced, byte for byte where it matters:

  * every table of the database, row by row with its rowid (a hash per
    table, and the first differing rows when they differ);
  * the rows of sqlite_master, in order, with their texts;
  * standard output, standard error and exit status;
  * with --txt, every file of the OrxTxt directory.

  python3 bench/content_check.py --old OLD/vetrix --new build/vetrix DOC.xml [DOC.xml ...] [--txt]
  python3 bench/content_check.py --old OLD/vetrix --new build/vetrix --orxgen build/bench/orxgen \
      --preset town --level 2

Exit status 0 when everything is identical, 1 otherwise.
"""
import argparse
import hashlib
import os
import re
import sqlite3
import subprocess
import sys
import tempfile


def run(binary, doc, out_dir, txt):
    db = os.path.join(out_dir, "db.sqlite")
    cmd = [binary, "-x", doc, "-d", db]
    if txt:
        cmd += ["-t", os.path.join(out_dir, "txt")]
    p = subprocess.run(cmd, capture_output=True)
    return db, p


# SpatiaLite stamps its metadata rows with the time of the run.
RUN_TIME = re.compile(r"[12]\d{3}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z")


def masked(row):
    return tuple(RUN_TIME.sub("<time>", v) if isinstance(v, str) else v for v in row)


def table_digests(path):
    con = sqlite3.connect(path)
    master = con.execute("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid").fetchall()
    digests = {}
    # Virtual tables (SpatiaLite's) hold no rows of their own: their texts are
    # compared through sqlite_master.
    for (name,) in con.execute("SELECT name FROM sqlite_master WHERE type = 'table' "
                               "AND sql NOT LIKE 'CREATE VIRTUAL TABLE%' ORDER BY name"):
        h = hashlib.sha256()
        count = 0
        for row in con.execute(f'SELECT rowid, * FROM "{name}" ORDER BY rowid'):
            h.update(repr(masked(row)).encode())
            count += 1
        digests[name] = (count, h.hexdigest())
    con.close()
    return master, digests


def first_differences(old_db, new_db, table, limit=5):
    out = []
    a = [masked(r) for r in sqlite3.connect(old_db).execute(f'SELECT rowid, * FROM "{table}" ORDER BY rowid')]
    b = [masked(r) for r in sqlite3.connect(new_db).execute(f'SELECT rowid, * FROM "{table}" ORDER BY rowid')]
    for i in range(max(len(a), len(b))):
        ra = a[i] if i < len(a) else None
        rb = b[i] if i < len(b) else None
        if ra != rb:
            out.append(f"    old {ra!r}\n    new {rb!r}")
            if len(out) >= limit:
                break
    return out


def compare(old, new, doc, txt):
    problems = []
    with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
        old_db, po = run(old, doc, a, txt)
        new_db, pn = run(new, doc, b, txt)
        for what, x, y in (("exit status", po.returncode, pn.returncode), ("stdout", po.stdout, pn.stdout),
                           ("stderr", po.stderr, pn.stderr)):
            if x != y:
                problems.append(f"  {what} differs:\n    old {x!r:.400}\n    new {y!r:.400}")
        if os.path.exists(old_db) and os.path.exists(new_db):
            mo, do = table_digests(old_db)
            mn, dn = table_digests(new_db)
            if mo != mn:
                problems.append("  sqlite_master differs")
            for t in sorted(set(do) | set(dn)):
                if do.get(t) != dn.get(t):
                    problems.append(f"  table {t}: old {do.get(t, ('-',))[0]} rows, new {dn.get(t, ('-',))[0]} rows")
                    if t in do and t in dn:
                        problems.extend(first_differences(old_db, new_db, t))
        elif os.path.exists(old_db) != os.path.exists(new_db):
            problems.append("  one run made no database")
        if txt:
            ta, tb = os.path.join(a, "txt"), os.path.join(b, "txt")
            fa = sorted(os.listdir(ta)) if os.path.isdir(ta) else []
            fb = sorted(os.listdir(tb)) if os.path.isdir(tb) else []
            if fa != fb:
                problems.append(f"  OrxTxt files differ: {fa} / {fb}")
            for f in set(fa) & set(fb):
                if open(os.path.join(ta, f), "rb").read() != open(os.path.join(tb, f), "rb").read():
                    problems.append(f"  {f} differs")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--txt", action="store_true", help="also write and compare the OrxTxt directory")
    ap.add_argument("--orxgen", help="generator binary, with --preset/--level/--seed")
    ap.add_argument("--preset", action="append", default=[])
    ap.add_argument("--level", type=int, action="append", default=[])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("docs", nargs="*")
    args = ap.parse_args()
    failed = False
    with tempfile.TemporaryDirectory() as gen:
        docs = list(args.docs)
        for preset in args.preset:
            for level in args.level or [2]:
                path = os.path.join(gen, f"{preset}-l{level}.xml")
                with open(path, "wb") as f:
                    subprocess.run([args.orxgen, "--preset", preset, "--level", str(level), "--seed", str(args.seed)],
                                   stdout=f, stderr=subprocess.DEVNULL, check=True)
                docs.append(path)
        for doc in docs:
            problems = compare(args.old, args.new, doc, args.txt)
            print(("DIFFERENT " if problems else "identical ") + os.path.basename(doc))
            for p in problems:
                print(p)
            failed |= bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
