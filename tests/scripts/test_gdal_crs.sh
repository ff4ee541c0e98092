#!/usr/bin/env bash
# GDAL, as an independent client, opens a layer of a converted database and
# must recognise its coordinate reference system: named "Monte Mario / Italy
# zone 1" and identified as EPSG:3003, which it reads from spatial_ref_sys.srtext.
#   test_gdal_crs.sh VETRIX_BINARY SOURCE_DIR
set -euo pipefail
vetrix=$1
command -v ogrinfo >/dev/null || { echo "FAIL: ogrinfo (gdal-bin) is not installed"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/doc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<OrxXml azienda="1" level="2.0" data="14/12/2009" inizio="01/01/2010" fine="31/12/2010" agente="A" tipo="T" nro="1">
<Fermate>
<Fmt code="A" name="Piazza" ubic="" x="1515000" y="5030000"/>
<Fmt code="B" name="Stazione" ubic="Via Roma" x="1516000" y="5031000"/>
</Fermate>
</OrxXml>
XML

"$vetrix" -x "$dir/doc.xml" -d "$dir/out.sqlite" >"$dir/run.out" 2>"$dir/run.err"
if ! grep -q '^Generazione DB SpatiaLite terminata$' "$dir/run.out" || [ -s "$dir/run.err" ]; then
  echo "FAIL: the conversion did not complete"
  cat "$dir/run.out" "$dir/run.err"
  exit 1
fi

ogrinfo -so "$dir/out.sqlite" tpl_fermate >"$dir/info.out" 2>"$dir/info.err"
# The layer's WKT, from the line after "Layer SRS WKT:" up to the axis mapping
# line, joined into one line without the indentation.
wkt=$(sed -n '/^Layer SRS WKT:$/,/^Data axis to CRS axis mapping/{/^Layer SRS WKT:$/d;/^Data axis/d;p}' \
        "$dir/info.out" | sed 's/^ *//' | tr -d '\n')

fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
check "ogrinfo prints no error or warning" test ! -s "$dir/info.err"
check "the layer has 2 features" grep -q '^Feature Count: 2$' "$dir/info.out"
check "the CRS is the projected system named \"Monte Mario / Italy zone 1\"" \
  grep -qE '^(PROJCRS|PROJCS)\["Monte Mario / Italy zone 1",' <<<"$wkt"
# The identifier of the CRS itself is the root node's last element, so it ends the WKT.
check "the CRS is identified as EPSG:3003" \
  grep -qE '(ID\["EPSG",3003\]|AUTHORITY\["EPSG","3003"\])\]$' <<<"$wkt"

if [ "$fail" -ne 0 ]; then
  echo "--- ogrinfo -so out.sqlite tpl_fermate:"
  cat "$dir/info.out" "$dir/info.err"
fi
exit "$fail"
