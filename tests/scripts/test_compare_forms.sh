#!/bin/bash
# Every form of a comparison's report (-r FILE.csv, .xlsx, .html, .gpkg, all
# from one run) read back by a real client and compared with the CSV of the
# same run: the bundled example's two deliveries; the second of them with a
# stop added, a sales point dropped and a section's line bent (so routes'
# lines change too); and one plan compared with itself.
# Arguments: the vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"
find_python "import openpyxl, qgis.core"

check() {  # check NAME OLD NEW [check_compare.py options]
  local name=$1 old=$2 new=$3
  shift 3
  if (cd "$src/tests/qgis" && QT_QPA_PLATFORM=offscreen HOME="$tmp" "$python" check_compare.py "$tmp/$name" \
      "$old" "$new" "$@") >"$tmp/$name.log" 2>&1; then
    echo "ok: every form of the comparison $name agrees with its CSV"
  else
    grep -E '^(FAIL|Traceback)' -A3 "$tmp/$name.log" >&2
    fail "the forms of the comparison $name"
  fi
}
forms() { echo -r "$tmp/$1.csv" -r "$tmp/$1.xlsx" -r "$tmp/$1.html" -r "$tmp/$1.gpkg"; }

"$python" - "$src/examples/valdora-level2-v2.xml" "$tmp/v3.xml" <<'PY'
import sys
doc = open(sys.argv[1], encoding="utf-8").read()
stop = '    <Fmt code="VD020" '
new_stop = '    <Fmt code="VD090" name="Nuovo Polo Scolastico" ubic="Via dei Mille" x="1522600.00" y="5036500.00"/>\n'
bent = '<Trt id="101" fmIni="VD001" fmFin="VD002" metri="375.5">\n      <Geom pts="5">\n        <Pt x="1521310.50" y="5036795.25"/>\n        <Pt x="104.25" y="21.5"/>'
for what in (stop, bent, '<Riv code="RIV05"'):
    assert doc.count(what) == 1, what
doc = doc.replace(stop, new_stop + stop).replace(bent, bent.replace('y="21.5"', 'y="121.5"'))
doc = "".join(line for line in doc.splitlines(True) if '<Riv code="RIV05"' not in line)
open(sys.argv[2], "w", encoding="utf-8").write(doc)
PY
for v in "1 valdora-level2" "2 valdora-level2-v2"; do
  set -- $v
  "$bin" -x "$src/examples/$2.xml" -d "$tmp/v$1.sqlite" >/dev/null 2>&1 || fail "the example $2 converts"
done
"$bin" -x "$tmp/v3.xml" -d "$tmp/v3.sqlite" >/dev/null 2>&1 || fail "the third delivery converts"

"$bin" --compare "$tmp/v1.sqlite" "$tmp/v2.sqlite" $(forms two) >/dev/null 2>"$tmp/two.err"
[ $? -eq 3 ] || fail "the two deliveries differ (exit status 3): $(cat "$tmp/two.err")"
check two "$tmp/v1.sqlite" "$tmp/v2.sqlite" --expect fermata/spostamento "fermata/cambio nome" rivendita/modifica \
  corsa/aggiunta corsa/rimozione

"$bin" --compare "$tmp/v1.sqlite" "$tmp/v3.sqlite" $(forms three) >/dev/null 2>"$tmp/three.err"
[ $? -eq 3 ] || fail "the third delivery differs (exit status 3): $(cat "$tmp/three.err")"
check three "$tmp/v1.sqlite" "$tmp/v3.sqlite" --expect fermata/aggiunta rivendita/rimozione tratta/geometria \
  percorso/geometria fermata/spostamento

"$bin" --compare "$tmp/v2.sqlite" "$tmp/v2.sqlite" $(forms same) >/dev/null 2>"$tmp/same.err"
[ $? -eq 0 ] || fail "a plan compared with itself does not differ (exit status 0): $(cat "$tmp/same.err")"
check same "$tmp/v2.sqlite" "$tmp/v2.sqlite" --identical
exit $((failures > 0))
