#!/bin/bash
# The output as GIS users open it: GDAL's tools read the database and the
# shapefiles of a whole run on the level-2 example document. Arguments: the
# vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"
check() {  # check DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else fail "$what"; fi
}
has() { grep -qF -- "$2" "$1"; }

"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/db.sqlite" -t "$tmp/orx" >"$tmp/out" 2>"$tmp/err"
check "the conversion exits 0" test $? -eq 0
check "the conversion prints no error" test ! -s "$tmp/err"
check "the export closes" grep -qx 'Generazione files OrxTxt terminata' "$tmp/out"

# The database: four geometry layers with their types.
ogrinfo -ro -q "$tmp/db.sqlite" >"$tmp/layers" 2>&1
for layer in "tpl_fermate (Point)" "tpl_rivendite (Point)" "tpl_tratte (Line String)" "tpl_percorsi (Line String)"; do
  check "database lists $layer" has "$tmp/layers" "$layer"
done
# Feature counts as the example's elements give them, and the coordinate system.
for pair in tpl_fermate:32 tpl_rivendite:5 tpl_tratte:58 tpl_percorsi:9; do
  layer=${pair%%:*}
  count=${pair##*:}
  ogrinfo -ro -so "$tmp/db.sqlite" "$layer" >"$tmp/$layer.info" 2>&1
  check "$layer has $count features" has "$tmp/$layer.info" "Feature Count: $count"
  check "$layer is in Monte Mario / Italy zone 1" has "$tmp/$layer.info" 'PROJCRS["Monte Mario / Italy zone 1"'
  check "$layer is EPSG:3003" has "$tmp/$layer.info" 'ID["EPSG",3003]]'
  check "$layer opens without GDAL errors" bash -c "! grep -q '^ERROR' '$tmp/$layer.info'"
done

# The shapefiles: coordinate system from .prj, code page from .cpg.
for pair in QV_NODI:32:Point QV_ITIN:9:"Line String"; do
  IFS=: read -r base count type <<<"$pair"
  ogrinfo -ro -so "$tmp/orx/$base.shp" "$base" >"$tmp/$base.info" 2>&1
  check "$base has $count features" has "$tmp/$base.info" "Feature Count: $count"
  check "$base geometry is $type" has "$tmp/$base.info" "Geometry: $type"
  check "$base is in Monte Mario / Italy zone 1" has "$tmp/$base.info" 'PROJCRS["Monte Mario / Italy zone 1"'
  check "$base is EPSG:3003" has "$tmp/$base.info" 'ID["EPSG",3003]]'
done
ogrinfo -ro -al -q "$tmp/orx/QV_NODI.shp" >"$tmp/nodi" 2>&1
for name in "Piazza della Libertà" "Via Niccolò Tommaseo" "Quartiere Città Giardino"; do
  check "QV_NODI decodes '$name'" has "$tmp/nodi" "DENOM (String) = $name"
done
ogrinfo -ro -al -q "$tmp/orx/QV_ITIN.shp" >"$tmp/itin" 2>&1
check "every route of QV_ITIN has its line" bash -c "test \$(grep -c 'LINESTRING (' '$tmp/itin') -eq 9"

# A copy of the stops layer into a GeoPackage keeps its features, names and CRS.
ogr2ogr -f GPKG "$tmp/stops.gpkg" "$tmp/db.sqlite" tpl_fermate >"$tmp/ogr2ogr" 2>&1
check "ogr2ogr copies the stops into a GeoPackage" test $? -eq 0
ogrinfo -ro -so "$tmp/stops.gpkg" tpl_fermate >"$tmp/gpkg.info" 2>&1
check "the GeoPackage has 32 stops" has "$tmp/gpkg.info" "Feature Count: 32"
check "the GeoPackage is EPSG:3003" has "$tmp/gpkg.info" 'ID["EPSG",3003]]'
ogrinfo -ro -al -q "$tmp/stops.gpkg" >"$tmp/gpkg" 2>&1
check "the GeoPackage keeps accented names" has "$tmp/gpkg" "denominazione (String) = Piazza della Libertà"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all GIS interoperability checks passed"
