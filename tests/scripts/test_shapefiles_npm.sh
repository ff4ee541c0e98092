#!/bin/bash
# The exported shapefiles read by npm shapefile (pinned, installed once per
# checkout in .test-clients/ from the committed lock file), a reader that takes numeric DBF
# fields only as dBase writes them, and compared record by record with what
# GDAL reads. Arguments: the vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"

find_python 'from osgeo import ogr'
command -v npm >/dev/null || { echo "npm is missing" >&2; exit 1; }

# npm ci into the checkout, shared by its build trees and reused while the
# package files match.
pkg=$src/tests/npm/shapefile
dest=$src/.test-clients/shapefile
mkdir -p "$dest"
exec 9>"$dest/.lock"
flock 9
if ! { [ -f "$dest/.installed" ] && cmp -s "$pkg/package.json" "$dest/package.json" &&
       cmp -s "$pkg/package-lock.json" "$dest/package-lock.json"; }; then
  rm -rf "$dest/node_modules" "$dest/.installed"
  cp "$pkg/package.json" "$pkg/package-lock.json" "$dest/"
  (cd "$dest" && npm ci --no-audit --no-fund --loglevel=error) >"$tmp/npm.log" 2>&1 ||
    { cat "$tmp/npm.log" >&2; echo "npm ci of shapefile failed" >&2; exit 1; }
  touch "$dest/.installed"
fi
exec 9>&-

# Prints every record of both shapefiles in DIR, sorted by code: company,
# code, name, geometry type and point count.
read_npm() {
  NODE_PATH=$dest/node_modules node - "$1" <<'JS'
const shapefile = require("shapefile");
(async () => {
  for (const base of ["QV_NODI", "QV_ITIN"]) {
    const source = await shapefile.open(process.argv[2] + "/" + base + ".shp", undefined, {encoding: "windows-1252"});
    const rows = [];
    for (let r = await source.read(); !r.done; r = await source.read()) {
      const p = Object.values(r.value.properties), g = r.value.geometry;
      const points = !g ? 0 : g.type === "Point" ? 1 : g.coordinates.length;
      rows.push([JSON.stringify(p[0]), p[1], "[" + (p[2] ?? "") + "]", g ? g.type : "null", points].join(" "));
    }
    rows.sort();
    console.log(base + " " + rows.length);
    for (const row of rows) console.log(row);
  }
})().catch(e => { console.error(String(e)); process.exit(1); });
JS
}

read_gdal() {
  "$python" - "$1" <<'PY'
import sys
from osgeo import gdal
gdal.UseExceptions()
for base in ("QV_NODI", "QV_ITIN"):
    ds = gdal.OpenEx(sys.argv[1] + "/" + base + ".shp", gdal.OF_VECTOR, open_options=["ENCODING=CP1252"])
    rows = []
    for f in ds.GetLayer(0):
        g = f.GetGeometryRef()
        kind = "null" if g is None else {"POINT": "Point", "LINESTRING": "LineString"}[g.GetGeometryName()]
        points = 0 if g is None else max(g.GetPointCount(), 1)
        rows.append(" ".join([str(f.GetField(0)), f.GetField(1), "[%s]" % (f.GetField(2) or ""), kind, str(points)]))
    rows.sort()
    print(base, len(rows))
    for row in rows:
        print(row)
PY
}

# The stops fixture: numbers, names in code page 1252 with their '?', the
# cut at 40 code page bytes.
"$bin" -d "$tmp/stops.sqlite" -x "$src/tests/data/export_stops.xml" -t "$tmp/stops" >/dev/null 2>"$tmp/err" ||
  fail "stops fixture: exit status $?"
[ -s "$tmp/err" ] && fail "stops fixture: $(cat "$tmp/err")"
read_npm "$tmp/stops" >"$tmp/npm-stops" 2>&1 || fail "npm shapefile cannot read the stops: $(cat "$tmp/npm-stops")"
cat >"$tmp/expected" <<'TXT'
QV_NODI 3
1 F001 [Città Alta] Point 1
1 F002 [?ód? ? è] Point 1
1 F003 [Ospedale Civile - padiglione nord ovestà] Point 1
QV_ITIN 0
TXT
diff "$tmp/expected" "$tmp/npm-stops" >&2 || fail "npm shapefile reads other stops"

# Both example documents: the two readers agree on every record.
for level in 1 2; do
  out=$tmp/valdora$level
  "$bin" -d "$out.sqlite" -x "$src/examples/valdora-level$level.xml" -t "$out" >/dev/null 2>"$tmp/err" ||
    fail "level $level example: exit status $?"
  read_npm "$out" >"$out.npm" 2>&1 || fail "npm shapefile cannot read the level $level example: $(cat "$out.npm")"
  read_gdal "$out" >"$out.gdal" 2>&1 || fail "GDAL cannot read the level $level example: $(cat "$out.gdal")"
  grep -q '^null ' "$out.npm" && fail "level $level example: npm shapefile reads a company as null"
  [ "$(grep -c . "$out.npm")" -gt 10 ] || fail "level $level example: too few records: $(cat "$out.npm")"
  diff "$out.gdal" "$out.npm" >&2 || fail "level $level example: npm shapefile and GDAL read different records"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok"
