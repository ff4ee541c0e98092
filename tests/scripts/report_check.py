#!/usr/bin/env python3
"""The problem report of a large generated document with planted faults,
checked against the database it describes:

  * it opens with Python's csv module: the byte-order mark and the header,
    then fifteen fields a row;
  * one row per planted fault, each with its line, element, key and effect;
  * every refused or not-stored key is absent from its table (and so no
    stored key is named as refused or not stored);
  * the summary figures: stored equal to COUNT(*) of the table, refused and
    not stored equal to the rows of the report;
  * the database holds exactly the rows the generator expects without the
    faulty items.

  report_check.py ORXGEN VETRIX [orxgen options ...]
"""
import csv
import io
import os
import sqlite3
import subprocess
import sys
import tempfile

FAULT = "NOSUCH"


def iso(date):
    d, m, y = date.split("/")
    return f"{y}-{m}-{d}"


# How a report key names a row: table -> (columns, key parts, conversions).
KEYS = {
    "tpl_fermate": (["codice_fermata"], ["code"]),
    "tpl_rivendite": (["codice_rivendita"], ["code"]),
    "tpl_cadenze": (["cadenza"], ["code"]),
    "tpl_calendario": (["data", "cadenza"], ["data", "code"]),
    "tpl_tratte": (["id_tratta"], ["id"]),
    "tpl_percorsi": (["codice_percorso"], ["code"]),
    "tpl_percorsi_tratte": (["codice_percorso", "sub"], ["route", "sub"]),
    "tpl_corse_standard": (["id_corsa_standard"], ["id"]),
    "tpl_corse_standard_orari": (["id_corsa_standard", "sub"], ["id", "sub"]),
    "tpl_corse": (["id_corsa"], ["id"]),
    "tpl_periodi": (["id_corsa", "data_inizio", "data_fine", "cadenza"], ["id", "inizio", "fine", "code"]),
}
DATES = {"data", "inizio", "fine"}


def main():
    orxgen, vetrix, gen_args = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        doc, db, report = (os.path.join(tmp, n) for n in ("doc.xml", "db.sqlite", "report.csv"))
        counts = subprocess.run([orxgen, *gen_args, "-o", doc], check=True, capture_output=True, text=True).stdout
        expected = dict(line.split("\t") for line in counts.splitlines() if "\t" in line)
        run = subprocess.run([vetrix, "-x", doc, "-d", db, "-r", report], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}: {run.stderr[-500:]}")
        with open(doc, encoding="utf-8") as f:
            fault_lines = [n for n, line in enumerate(f, 1) if FAULT in line]
        with open(report, newline="", encoding="utf-8") as f:
            text = f.read()
        if not text.startswith("\ufeff"):
            failures.append("no byte-order mark")
        rows = list(csv.reader(io.StringIO(text.lstrip("\ufeff"))))
        header = ["riga", "colonna", "elemento", "chiave", "tabella", "codice", "problema", "effetto",
                  "x", "y", "longitudine", "latitudine", "caricate", "rifiutate", "non_caricate"]
        if rows[0] != header:
            failures.append(f"header {rows[0]}")
        if any(len(r) != len(header) for r in rows):
            failures.append("a row without fifteen fields")
        problems = [r[:8] for r in rows[1:] if r[5] != "riepilogo"]
        summary = {r[4]: r[12:15] for r in rows[1:] if r[5] == "riepilogo"}
        if not fault_lines:
            failures.append("the generator planted no fault")
        if sorted(int(r[0]) for r in problems) != fault_lines:
            failures.append(f"{len(problems)} report rows for {len(fault_lines)} planted faults")
        con = sqlite3.connect(db)
        refused, not_stored = {}, {}
        for line, column, element, key, table, code, problem, effect in problems:
            if (effect not in ("riga rifiutata", "riga non caricata") or not element or not problem or not code
                    or int(column) < 1):
                failures.append(f"line {line}: {element} {key} {effect} {code} {problem}")
                continue
            (refused if effect == "riga rifiutata" else not_stored).setdefault(table, 0)
            (refused if effect == "riga rifiutata" else not_stored)[table] += 1
            parts = dict(p.split("=", 1) for p in key.split())
            columns, names = KEYS[table]
            if not all(n in parts for n in names):
                continue  # an item that is not read has only the key it carries
            values = [iso(parts[n]) if n in DATES else parts[n] for n in names]
            where = " AND ".join(f"{c} = ?" for c in columns)
            if con.execute(f"SELECT count(*) FROM {table} WHERE {where}", values).fetchone()[0]:
                failures.append(f"line {line}: {table} {key} is in the database although reported {effect}")
        for table, figures in summary.items():
            stored = con.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
            want = [str(stored), str(refused.get(table, 0)), str(not_stored.get(table, 0))]
            if figures != want:
                failures.append(f"summary of {table}: {figures!r}, the database and the rows say {want!r}")
            if table in expected and int(expected[table]) != stored:
                failures.append(f"{table}: {stored} rows, the generator expects {expected[table]}")
    for f in failures[:30]:
        print("FAIL:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
