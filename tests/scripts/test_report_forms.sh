#!/bin/bash
# Every form of the problem report (-r FILE.csv, .xlsx, .html, .gpkg, all
# from one run) read back by a real client and compared with the CSV of the
# same run: the faulty copy of the bundled example (windows-1252, an
# impossible date, a decimal in minutes, stops off their line, a stretch
# faster than 120 km/h, a stop outside Italy, an unknown stop), the same with
# a trip without its `parte` (the load stops), and the clean example.
# Arguments: the vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"
find_python "import openpyxl, qgis.core"
bash "$src/tests/scripts/faulty_valdora.sh" "$src" "$tmp"

check() {  # check NAME DATABASE [check_report.py options]
  local name=$1 db=$2
  shift 2
  if (cd "$src/tests/qgis" && QT_QPA_PLATFORM=offscreen HOME="$tmp" "$python" check_report.py "$tmp/$name" "$db" \
      "$@") >"$tmp/$name.log" 2>&1; then
    echo "ok: every form of the report of $name agrees with its CSV"
  else
    grep -E '^(FAIL|Traceback)' -A3 "$tmp/$name.log" >&2
    fail "the forms of the report of $name"
  fi
}
forms() { echo -r "$tmp/$1.csv" -r "$tmp/$1.xlsx" -r "$tmp/$1.html" -r "$tmp/$1.gpkg"; }

"$bin" -x "$tmp/faulty.xml" -d "$tmp/faulty.sqlite" -g "$tmp/gtfs" --gtfs-url https://www.example.org/orari \
  -n "$tmp/netex.xml" --qgis-project "$tmp/faulty.qgz" $(forms faulty) >/dev/null 2>"$tmp/faulty.err"
[ $? -eq 0 ] || fail "the faulty document converts (exit status 0): $(cat "$tmp/faulty.err")"
check faulty "$tmp/faulty.sqlite" --qgis-project "$tmp/faulty.qgz" --expect data_inesistente numero_non_valido \
  lontana_dal_percorso velocita fuori_italia fermata_sconosciuta esclusa_fuori_italia corse_escluse
grep -q "fermata 'VD099' sconosciuta" "$tmp/faulty.csv" || fail "the refused row names the unknown stop"
# One pass over the plan feeds both: the stop they leave out is one row naming both.
[ "$(grep -c ',esclusa_fuori_italia,GTFS e NeTEx: ' "$tmp/faulty.csv")" -eq 1 ] ||
  fail "the stop GTFS and NeTEx leave out is one row naming both"

"$bin" -x "$tmp/stopped.xml" -d "$tmp/stopped.sqlite" $(forms stopped) >/dev/null 2>&1
[ $? -eq 1 ] || fail "the document without a parte stops the load (exit status 1)"
check stopped "$tmp/stopped.sqlite" --expect struttura_non_valida sezione_scartata data_inesistente
grep -q "^1481,15,Corsa,id=20102,,struttura_non_valida,documento non valido: Corsa senza l'attributo 'parte'," \
  "$tmp/stopped.csv" || fail "the row of the stopped load carries the element's key and the reason"

"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/clean.sqlite" $(forms clean) >/dev/null 2>&1 ||
  fail "the clean example converts"
check clean "$tmp/clean.sqlite" --clean

# Two reports of one form: the later wins, as a repeated option's last value does.
"$bin" -x "$tmp/faulty.xml" -d "$tmp/twice.sqlite" -r "$tmp/first.csv" -r "$tmp/second.CSV" >/dev/null 2>&1
[ ! -e "$tmp/first.csv" ] && [ -s "$tmp/second.CSV" ] || fail "the later -r of a form wins"
exit $((failures > 0))
