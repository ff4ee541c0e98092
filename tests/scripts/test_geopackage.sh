#!/bin/bash
# The README's GeoPackage recipe, run as it stands on the converted example:
# every table and view becomes a GeoPackage layer with the same rows and
# values, the geometries in EPSG:3003 with the same coordinates. Arguments: the
# vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"
find_python 'from osgeo import ogr'

"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/valdora.sqlite" >/dev/null 2>"$tmp/err" ||
  fail "the conversion of the example: $(cat "$tmp/err")"

"$python" - "$src/README.md" "$tmp/valdora.sqlite" "$tmp/valdora.gpkg" <<'PY' || failures=$((failures + 1))
import os, re, sqlite3, subprocess, sys
from osgeo import ogr

readme, db_path, gpkg_path = sys.argv[1:4]
failed = 0
def check(what, ok, detail=""):
    global failed
    print(("ok: " if ok else "FAIL: ") + what + ("" if ok or detail == "" else " (%s)" % detail),
          file=sys.stdout if ok else sys.stderr)
    failed += not ok

m = re.search(r"```sh\n(ogr2ogr -f GPKG [^`]*?)\n```", open(readme, encoding="utf-8").read())
check("README has the GeoPackage recipe", m is not None)
if m is None:
    sys.exit(1)
command = m.group(1).replace("\\\n", " ")
r = subprocess.run(["bash", "-c", command], env=dict(os.environ, DB=db_path, GPKG=gpkg_path),
                   capture_output=True, text=True)
check("the recipe exits 0", r.returncode == 0, r.stderr[-2000:])
check("the recipe reports no error", "ERROR" not in r.stderr, r.stderr[-2000:])

db = sqlite3.connect(db_path)
gpkg = sqlite3.connect(gpkg_path)
names = [n for n, in db.execute("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                                "AND name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY name")]
layers = sorted(n for n, in gpkg.execute("SELECT table_name FROM gpkg_contents"))
check("every table and view is a GeoPackage layer (%d)" % len(names), layers == names,
      sorted(set(names) ^ set(layers)))

# Values as stored; a stored date comes back as a GeoPackage DATETIME of that day.
def plain(v):
    if isinstance(v, str):
        return re.sub(r"^(\d{4}-\d\d-\d\d)T00:00:00(\.000)?Z?$", r"\1", v)
    return v

for name in names:
    if name not in layers:
        continue
    columns = [c[1] for c in db.execute("SELECT * FROM pragma_table_info(?)", (name,)) if c[1] != "geometry"]
    listed = ", ".join('"%s"' % c for c in columns)
    want = sorted(map(tuple, db.execute("SELECT %s FROM %s" % (listed, name))), key=repr)
    have = sorted((tuple(plain(v) for v in row) for row in gpkg.execute("SELECT %s FROM %s" % (listed, name))),
                  key=repr)
    check("%s: its %d rows, value for value" % (name, len(want)), want == have,
          next((p for p in zip(want, have) if p[0] != p[1]), (len(want), len(have))))

srids = dict(gpkg.execute("SELECT table_name, srs_id FROM gpkg_geometry_columns"))
spatial = [n for n, in db.execute("SELECT f_table_name FROM geometry_columns ORDER BY 1")]
check("the four geometry columns are EPSG:3003", srids == {n: 3003 for n in spatial}, srids)
source, copy = ogr.Open(db_path), ogr.Open(gpkg_path)
for name in spatial:
    shapes = [sorted(f.GetGeometryRef().ExportToWkt() if f.GetGeometryRef() else "" for f in ds.GetLayerByName(name))
              for ds in (source, copy)]
    check("%s: the same %d geometries, coordinate for coordinate" % (name, len(shapes[0])),
          shapes[0] == shapes[1] and shapes[0])
sys.exit(1 if failed else 0)
PY

if [ "$failures" -gt 0 ]; then
  echo "GeoPackage recipe checks failed" >&2
  exit 1
fi
echo "the README's GeoPackage recipe copies every table and view"
