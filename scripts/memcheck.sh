#!/usr/bin/env bash
# Runs the vetrix binary under valgrind's memcheck on end-to-end cases: both
# example documents with the OrxTxt export, a second run on the same
# database, the exports of that database without the document, a broken
# document, a failing export, the GTFS feed as an
# archive (written and failing), the QGIS project, the problem report in
# every form, an argument error and the comparison of the two examples'
# databases. Any
# memory error or leak fails the script.
#   bash scripts/memcheck.sh BUILD_DIR
set -uo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build}/vetrix
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
vg() {  # vg NAME ARGS...: one case; its verdict in $tmp/NAME.result
  local name=$1
  shift
  valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --log-file="$tmp/$name.vg" "$bin" "$@" >/dev/null 2>&1
  if [ $? -eq 99 ] || [ -s "$tmp/$name.vg" ]; then echo fail >"$tmp/$name.result"; else echo ok >"$tmp/$name.result"; fi
}
printf '<OrxXml azienda="1" level="2.0" data="" inizio="" fine="" agente="" tipo="" nro="1"><Fermate><Fmt code="A"/></Fermate></OrxXml>' >"$tmp/broken.xml"
# The cases run side by side; the second run needs the first one's database.
vg level1 -x examples/valdora-level1.xml -d "$tmp/l1.sqlite" -t "$tmp/orx1" &
{ vg level2 -x examples/valdora-level2.xml -d "$tmp/l2.sqlite" -t "$tmp/orx2"
  vg second-run -x examples/valdora-level2.xml -d "$tmp/l2.sqlite" --overwrite
  vg exports-only -d "$tmp/l2.sqlite" -n "$tmp/l2-netex.xml" -g "$tmp/l2-gtfs" --gtfs-url https://example.org; } &
vg broken -x "$tmp/broken.xml" -d "$tmp/broken.sqlite" &
# A folder where one of the export's files should go: the export fails after the database.
mkdir -p "$tmp/held/QV_PROTO.TXT"
vg export-fails -x examples/valdora-level1.xml -d "$tmp/e.sqlite" -t "$tmp/held" &
vg gtfs-zip -x examples/valdora-level2.xml -d "$tmp/g.sqlite" -g "$tmp/g.zip" --gtfs-url https://example.org &
vg gtfs-fails -x examples/valdora-level2.xml -d "$tmp/gf.sqlite" -g "$tmp/no/such/dir/g.zip" --gtfs-url https://example.org &
vg qgis-project -x examples/valdora-level2.xml -d "$tmp/q.sqlite" --qgis-project "$tmp/q.qgz" &
vg report-forms -x "$tmp/broken.xml" -d "$tmp/r.sqlite" -r "$tmp/r.csv" -r "$tmp/r.xlsx" -r "$tmp/r.html" \
  -r "$tmp/r.gpkg" &
vg arguments -d &
wait
# The comparison reads the databases of the two examples.
vg compare --compare "$tmp/l1.sqlite" "$tmp/l2.sqlite" -r "$tmp/changes.csv"
failures=0
for name in level1 level2 second-run exports-only broken export-fails gtfs-zip gtfs-fails qgis-project report-forms arguments compare; do
  if [ "$(cat "$tmp/$name.result" 2>/dev/null)" = ok ]; then
    echo "ok: memcheck $name"
  else
    echo "FAIL: memcheck $name" >&2
    cat "$tmp/$name.vg" >&2 2>/dev/null
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "memcheck: all cases clean"
