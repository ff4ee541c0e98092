"""The NeTEx export judged by the official schema and an independent reader.

    run_checks.py --vetrix BIN --src DIR --work DIR --orxgen BIN --xsd XSD

Converts both examples, the GTFS tests' edge documents (and one with odd
codes: blanks, a slash, a colon, the XML specials; and a night plan whose
standard trips serve different stops of one route), every document in
tests/data, the fuzz regressions that load, a generated town (2026, so that
both clock changes fall inside it; 200 trips, as many as the reader judges
in a few seconds) and a generated town with planted faults, with -g and -n;
validates every document and a few mutations of a small one in a single
xmllint call (the schema takes some 20 s to load), and runs check_netex.py
on each document against its database and GTFS feed. A conversion that
exits 0 must have written its document; a standard trip of one stop is
said on standard error. The mutations (a dangling reference, a
duplicated id, a journey without a day type, a passing time a minute late,
a stop moved) must each fail a judge. Prints "ok: ..." / "FAIL: ..." lines;
exit status 1 on a failure.
"""

import argparse
import glob
import os
import re
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gtfs"))
sys.path.insert(0, HERE)
import edge_documents  # noqa: E402

import check_gtfs  # noqa: E402
from check_netex import check  # noqa: E402

def convert(args, xml, name, netex_name=None, may_fail=False, stderr_has=()):
    """Runs vetrix with -g and -n; returns (document, database, feed) or None.
    With `may_fail` a run that stops before the exports (exit 1, no document)
    is no failure; one that exits 0 must have written the document."""
    db = os.path.join(args.work, name + ".sqlite")
    feed = os.path.join(args.work, name + "-gtfs")
    netex = os.path.join(args.work, netex_name or name + ".xml")
    r = subprocess.run([args.vetrix, "-x", xml, "-d", db, "-g", feed, "--gtfs-url", "https://example.org",
                        "-n", netex], capture_output=True, text=True)
    if may_fail and r.returncode == 1 and "Generazione DB SpatiaLite terminata" not in r.stdout:
        check(not os.path.exists(netex), f"{name}: a run that did not complete the database writes no document")
        return None
    ok = r.returncode == 0 and "Generazione file NeTEx terminata\n" in r.stdout and os.path.isfile(netex)
    if not check(ok, f"{name}: the conversion with -n exits 0 and closes the NeTEx stage", r.stderr[-500:]):
        return None
    for line in stderr_has:
        check(line + "\n" in r.stderr, f"{name}: standard error says '{line}'", r.stderr[-500:])
    return netex, db, feed


def mutate(text, pattern, replace, what):
    """The document with the first match of `pattern` replaced by `replace(match)`."""
    m = re.search(pattern, text, re.S)
    if not m:
        check(False, f"mutation '{what}' finds its place")
        return text
    return text[:m.start()] + replace(m) + text[m.end():]


def minute_later(m):
    h, mi, s = (int(v) for v in m.group(1).split(":"))
    total = h * 60 + mi + 1
    return f"<DepartureTime>{total // 60 % 24:02d}:{total % 60:02d}:{s:02d}</DepartureTime>"


def odd_codes():
    """An edge document whose stop, route and line codes hold what an XML name
    or an unescaped attribute cannot, or what would split an id: blanks, a
    slash, a colon, an underscore, the XML specials."""
    text = edge_documents.document("several_operators")
    text = text.replace('code="E1"', 'code="E 1/&amp;&lt;&quot;&apos;&gt;"').replace('code="E2"', 'code="N:02"')
    text = text.replace('code="E3"', 'code="E_20"').replace('code="E4"', 'code="E 0"')
    text = text.replace('code="R1"', 'code="R 1/&amp;"').replace('sigla="1"', 'sigla="1 &lt;bis&gt;"')
    return text


def night_plan():
    """Night trips around the clock changes whose standard trips serve
    different stops of one route (two of them the same ones), and one
    standard trip of a single stop, which the document leaves out."""
    d = edge_documents.base()
    row = edge_documents.stop_row
    d["standards"]["2"] = [row(1, "E1", "0.0", 0, "S"), row(2, "E3", "1000.0", 9), row(3, "E4", "1500.3", 14, "S")]
    d["standards"]["3"] = [row(1, "E2", "500.0", 0, "S"), row(2, "E4", "1500.3", 10, "S")]
    d["standards"]["4"] = [dict(s) for s in d["standards"]["1"]]
    d["standards"]["5"] = [row(1, "E3", "1000.0", 0, "S")]
    every_day = [("01/01/2026", "31/12/2026", "GIO", "N")]
    d["trips"] = [("42", "100", "1", "23:50", every_day), ("42", "101", "2", "00:30", every_day),
                  ("42", "102", "3", "01:30", every_day), ("42", "103", "4", "02:40", every_day),
                  ("42", "104", "5", "03:00", every_day), ("42", "105", "2", "23:58", every_day)]
    return edge_documents.render(d).replace('code="E2"', 'code="N:02"')


MUTATED = "edge-dst_sunday"
MUTATIONS = [
    # (name, what, pattern, replacement, the schema must reject it)
    ("dangling", "a day type reference to no day type", r'<DayTypeRef ref="([^"]*)"',
     lambda m: f'<DayTypeRef ref="{m.group(1)}X"', True),
    ("duplicate", "a stop place written twice", r"<StopPlace .*?</StopPlace>\n", lambda m: m.group(0) * 2, True),
    ("no_day_type", "a journey without a day type", r"<dayTypes>.*?</dayTypes>\n", lambda m: "", False),
    ("late", "a departure a minute late", r"<DepartureTime>([0-9:]{8})</DepartureTime>", minute_later, False),
    ("moved", "a stop moved", r"<Latitude>(\d+)\.", lambda m: f"<Latitude>{int(m.group(1)) + 1}.", False),
]


def main():
    ap = argparse.ArgumentParser()
    for name in ("vetrix", "src", "work", "orxgen", "xsd"):
        ap.add_argument("--" + name, required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)

    documents = {}  # name -> (document, database, feed)
    for level in ("1", "2"):
        name = f"valdora-level{level}"
        netex_name = name + (".ZIP" if level == "1" else ".xml")
        got = convert(args, os.path.join(args.src, "examples", name + ".xml"), name, netex_name)
        if got and level == "1":
            with zipfile.ZipFile(got[0]) as z:
                names = z.namelist()
                check(names == [name + ".xml"], f"{name}: the .ZIP archive holds the one document", str(names))
                z.extractall(args.work)
            got = (os.path.join(args.work, name + ".xml"),) + got[1:]
        if got:
            documents[name] = got
    if "valdora-level1" in documents and "valdora-level2" in documents:
        with open(documents["valdora-level1"][0], "rb") as a, open(documents["valdora-level2"][0], "rb") as b:
            check(a.read() == b.read(), "level 1 and level 2 of the example give the same document")
    lone = ["NeTEx: corsa standard 5 con una sola fermata: esclusa con le sue corse"]
    for case, text in list(edge_documents.CASES.items()) + [("odd_codes", odd_codes()), ("night", night_plan())]:
        xml = os.path.join(args.work, f"edge-{case}.xml.in")
        with open(xml, "w", encoding="utf-8") as f:
            f.write(text)
        got = convert(args, xml, f"edge-{case}", stderr_has=lone if case == "night" else ())
        if got:
            documents[f"edge-{case}"] = got
    # Whatever else the tests hold: fixtures and the fuzzers' regressions,
    # some of which hold no journey at all.
    may_be_empty = set()
    sources = sorted(glob.glob(os.path.join(args.src, "tests", "data", "*.xml")) +
                     glob.glob(os.path.join(args.src, "tests", "fuzz", "regressions", "*")))
    for path in sources:
        name = os.path.basename(os.path.dirname(path)) + "-" + os.path.basename(path)
        got = convert(args, path, name, may_fail=True)
        if got:
            documents[name] = got
            may_be_empty.add(name)
    faults = os.path.join(args.work, "faults.xml.in")
    r = subprocess.run([args.orxgen, "--preset", "town", "--level", "2", "--start", "01/01/2026", "--trips", "120",
                        "--faults", "7", "--seed", "33", "-o", faults], capture_output=True, text=True)
    if check(r.returncode == 0, "orxgen writes a 2026 town document with faults", r.stderr):
        got = convert(args, faults, "town-faults")
        if got:
            documents["town-faults"] = got
    town = os.path.join(args.work, "town.xml.in")
    r = subprocess.run([args.orxgen, "--preset", "town", "--level", "2", "--start", "01/01/2026", "--trips", "200",
                        "-o", town],
                       capture_output=True, text=True)
    if check(r.returncode == 0, "orxgen writes a 2026 town document", r.stderr):
        got = convert(args, town, "town")
        if got:
            documents["town"] = got

    # The mutations of a small document with clock-change copies.
    mutants = {}
    if MUTATED in documents:
        with open(documents[MUTATED][0], encoding="utf-8") as f:
            original = f.read()
        for name, what, pattern, replace, _ in MUTATIONS:
            path = os.path.join(args.work, f"mutant-{name}.xml")
            text = mutate(original, pattern, replace, what)
            check(text != original, f"mutation '{what}' changes the document")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            mutants[name] = path

    # One schema load for every file.
    files = [d[0] for d in documents.values()] + list(mutants.values())
    r = subprocess.run(["xmllint", "--noout", "--schema", args.xsd] + files, capture_output=True, text=True)
    verdict = {}
    for line in r.stderr.splitlines():
        for f in files:
            if line == f"{f} validates":
                verdict[f] = True
            elif line == f"{f} fails to validate":
                verdict[f] = False
    errors = [line for line in r.stderr.splitlines() if "error" in line.lower()]
    for name, (doc, _, _) in documents.items():
        check(verdict.get(doc) is True, f"{name}: the document validates against the NeTEx schema",
              "; ".join(e for e in errors if e.startswith(doc))[:800])

    # The reader on every document.
    reader = os.path.join(HERE, "check_netex.py")
    for name, (doc, db, feed) in documents.items():
        r = subprocess.run([sys.executable, reader, doc, db, feed, "--name", name] +
                           (["--may-be-empty"] if name in may_be_empty else []), capture_output=True, text=True)
        sys.stdout.write(r.stdout)
        sys.stderr.write(r.stderr)
        check(r.returncode == 0, f"{name}: the reader finds the document equal to the plan")

    # Every mutation fails a judge; the broken references and ids fail the schema.
    if MUTATED in documents:
        _, db, feed = documents[MUTATED]
        for name, what, _, _, schema_rejects in MUTATIONS:
            path = mutants[name]
            r = subprocess.run([sys.executable, reader, path, db, feed, "--name", "mutant"], capture_output=True,
                               text=True)
            schema_ok = verdict.get(path)
            caught = [j for j, failed in (("schema", schema_ok is False), ("reader", r.returncode != 0)) if failed]
            check(caught and (schema_ok is False or not schema_rejects),
                  f"mutant '{what}' fails {' and '.join(caught) or 'no judge'}",
                  r.stderr)
    return 1 if check_gtfs.failures else 0


if __name__ == "__main__":
    sys.exit(main())
