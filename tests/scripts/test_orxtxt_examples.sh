#!/bin/bash
# The seven OrxTxt text files the binary writes for the two example
# documents, checked byte for byte against the files that
# orxtxt_expected.py works out from each document alone (never from the
# database). Arguments: the vetrix binary and the source directory.
#
# QV_HDORA, QV_EXTCOD and QV_DTORA must match record for record in order.
# QV_PROTO, QV_CADEN and QV_CALEN come in the engine's order, so they are
# compared as sorted lists of records. QV_PERIOD must follow trip number and
# start date; periods of one trip with the same start date come in the
# engine's order, so each such run of records is compared as a multiset.
# Every record must end in CR LF and have its fixed length.
set -u
source "$(dirname "$0")/common.sh"

find_python 'import xml.parsers.expat'

for level in 1 2; do
  name=valdora-level$level.xml
  doc=$src/examples/$name
  out=$tmp/level$level
  mkdir -p "$out"

  "$bin" -d "$out/db.sqlite" -x "$doc" -t "$out/actual" >"$out/stdout" 2>"$out/stderr"
  status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  [ -s "$out/stderr" ] && fail "$name: unexpected errors: $(head -5 "$out/stderr")"
  grep -qx 'Generazione files OrxTxt terminata' "$out/stdout" ||
    fail "$name: no closing line of the export"

  if ! "$python" "$src/tests/scripts/orxtxt_expected.py" "$doc" "$out/expected"; then
    fail "$name: the expected files could not be worked out"
    continue
  fi

  "$python" - "$out/expected" "$out/actual" "$name" <<'PY' || failures=$((failures + 1))
import collections
import sys

expected_dir, actual_dir, doc = sys.argv[1:4]

# File, record length without CR LF, how records are compared, fields.
FILES = (
    ("QV_PROTO.TXT", 74, "multiset",
     ((1, 4, "id_azienda"), (5, 12, "data_ricezione"), (13, 18, "nro_protocollo"),
      (19, 26, "data_inizio"), (27, 34, "data_fine"), (35, 74, "mittente"))),
    ("QV_CADEN.TXT", 74, "multiset",
     ((1, 4, "id_azienda"), (5, 14, "cadenza"), (15, 74, "denominazione"))),
    ("QV_CALEN.TXT", 42, "multiset",
     ((1, 4, "id_azienda"), (5, 12, "data"), (13, 32, "note"), (33, 42, "cadenza"))),
    ("QV_HDORA.TXT", 229, "ordered",
     ((1, 4, "id_azienda"), (5, 10, "safe_id"), (11, 30, "codice_corsa_aziendale"),
      (31, 40, "ten blanks"), (41, 44, "id_ente"), (45, 48, "0000"),
      (49, 56, "lunghezza_metri"), (57, 60, "durata_minuti"),
      (61, 68, "lunghezza_metri (again)"), (69, 72, "durata_minuti (again)"),
      (73, 82, "codice_linea_aziendale"), (83, 83, "verso"), (84, 103, "codice_percorso"),
      (104, 109, "000000"), (110, 229, "denominazione percorso"))),
    ("QV_EXTCOD.TXT", 22, "ordered",
     ((1, 4, "id_azienda"), (5, 10, "safe_id"), (11, 14, "id_lotto"),
      (15, 18, "id_azienda_gestione"), (19, 22, "id_azienda_subappalto"))),
    ("QV_PERIOD.TXT", 37, "ties",
     ((1, 4, "id_azienda"), (5, 10, "safe_id"), (11, 20, "cadenza"),
      (21, 28, "data_inizio"), (29, 36, "data_fine"), (37, 37, "periodo_esclusione"))),
    ("QV_DTORA.TXT", 139, "ordered",
     ((1, 4, "id_azienda"), (5, 10, "safe_id"), (11, 14, "sub"), (15, 24, "codice_fermata"),
      (25, 40, "sixteen zeros"), (41, 80, "denominazione fermata"),
      (81, 120, "ubicazione"), (121, 128, "progressiva_metri"), (129, 132, "arrivo"),
      (133, 136, "partenza"), (137, 137, "fermata_primaria"),
      (138, 138, "fermata_facoltativa"), (139, 139, "non_effettua_fermata"))),
)

problems = []


def records(path, length, label):
    """The records of a file; every one must end in CR LF and be length long."""
    lines = open(path, "rb").read().split(b"\n")
    tail = lines.pop()
    if tail:
        problems.append("%s: %d bytes after the last line end: %r" % (label, len(tail), tail[:60]))
    recs = []
    bad_end = bad_length = False
    for i, line in enumerate(lines, 1):
        r = line[:-1] if line.endswith(b"\r") else line
        if (r is line or b"\r" in r) and not bad_end:
            problems.append("%s record %d: not ended by a single CR LF: %r" % (label, i, line))
            bad_end = True
        if len(r) != length and not bad_length:
            problems.append("%s record %d: %d bytes, not %d: %r" % (label, i, len(r), length, r))
            bad_length = True
        recs.append(r)
    return recs


def field_at(fields, pos):
    for start, end, what in fields:
        if start <= pos <= end:
            return "positions %d-%d (%s)" % (start, end, what)
    return "beyond the last field"


def show(fname, fields, where, exp, act):
    """A readable account of two records that differ."""
    lines = ["%s %s: %s" % (doc, fname, where)]
    if exp is None or act is None:
        lines.append("  expected: %r" % exp)
        lines.append("  actual:   %r" % act)
        return "\n".join(lines)
    pos = next((i + 1 for i in range(min(len(exp), len(act))) if exp[i] != act[i]),
               min(len(exp), len(act)) + 1)
    lines.append("  first difference at byte %d, %s" % (pos, field_at(fields, pos)))
    for start, end, what in fields:
        e, a = exp[start - 1:end], act[start - 1:end]
        if e != a:
            lines.append("  %-28s expected %r" % (what, e))
            lines.append("  %-28s actual   %r" % ("", a))
    lines.append("  expected record: %r" % exp)
    lines.append("  actual record:   %r" % act)
    return "\n".join(lines)


def compare_ordered(exp, act):
    for i in range(max(len(exp), len(act))):
        e = exp[i] if i < len(exp) else None
        a = act[i] if i < len(act) else None
        if e != a:
            return i, e, a
    return None


def tie_runs(recs):
    """Runs of records with the same trip number and start date."""
    runs = []
    for r in recs:
        key = r[4:10] + r[20:28]
        if runs and runs[-1][0] == key:
            runs[-1][1].append(r)
        else:
            runs.append((key, [r]))
    return runs


for fname, length, how, fields in FILES:
    exp = records("%s/%s" % (expected_dir, fname), length, "%s expected %s" % (doc, fname))
    act = records("%s/%s" % (actual_dir, fname), length, "%s %s" % (doc, fname))
    if not exp:
        problems.append("%s %s: the expected file is empty, nothing would be checked" % (doc, fname))
        continue
    note = ""
    if how == "ordered":
        d = compare_ordered(exp, act)
        if d:
            problems.append(show(fname, fields, "record %d in order" % (d[0] + 1), d[1], d[2]))
            continue
        note = "identical, in order"
    elif how == "multiset":
        d = compare_ordered(sorted(exp), sorted(act))
        if d:
            missing = sorted((collections.Counter(exp) - collections.Counter(act)).elements())
            extra = sorted((collections.Counter(act) - collections.Counter(exp)).elements())
            problems.append(show(fname, fields, "record %d of the sorted records (%d missing, %d unexpected)"
                                 % (d[0] + 1, len(missing), len(extra)), d[1], d[2]))
            continue
        note = "the same records (order free)"
    else:
        er, ar = tie_runs(exp), tie_runs(act)
        bad = None
        for i in range(max(len(er), len(ar))):
            e = er[i] if i < len(er) else None
            a = ar[i] if i < len(ar) else None
            if e is None or a is None or e[0] != a[0] or sorted(e[1]) != sorted(a[1]):
                bad = (e, a)
                break
        if bad:
            e, a = bad
            key = (e or a)[0]
            where = "the periods of trip %s starting %s" % (key[:6].decode(), key[6:].decode())
            if e is None or a is None or e[0] != a[0]:
                problems.append(show(fname, fields, where, e[1][0] if e else None,
                                     a[1][0] if a else None))
            else:
                j = compare_ordered(sorted(e[1]), sorted(a[1]))
                problems.append(show(fname, fields, where + " (compared as a multiset)", j[1], j[2]))
            continue
        ties = sum(1 for r in er if len(r[1]) > 1)
        note = ("identical by trip and start date; %d runs of periods with the same trip and "
                "start compared as multisets" % ties)
    print("%s %s: %d records of %d bytes + CR LF, %s" % (doc, fname, len(act), length, note))

if problems:
    for p in problems:
        print("FAIL: " + p, file=sys.stderr)
    sys.exit(1)
PY
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "OrxTxt text files of both example documents match the expected files"
