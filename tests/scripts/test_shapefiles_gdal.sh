#!/bin/bash
# A whole run of the binary with an OrxTxt directory, its shapefiles read
# through GDAL as a GIS client reads them. Arguments: the vetrix binary and
# the source directory.
set -u
source "$(dirname "$0")/common.sh"

find_python 'from osgeo import ogr'

# A complete run: the database, then the nine files.
"$bin" -d "$tmp/db.sqlite" -x "$src/tests/data/export_stops.xml" -t "$tmp/orx" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
[ -s "$tmp/err" ] && fail "unexpected errors: $(cat "$tmp/err")"
grep -qx 'Generazione files OrxTxt terminata' "$tmp/out" || fail "no closing line of the export"
printf '0001200912140000422010010120101231Ufficio Orari                           \r\n' >"$tmp/proto"
cmp -s "$tmp/proto" "$tmp/orx/QV_PROTO.TXT" || fail "QV_PROTO.TXT differs"

"$python" - "$tmp/orx" >"$tmp/gdal" 2>&1 <<'PY'
import sys
from osgeo import gdal, ogr
gdal.UseExceptions()
for base, key in (("QV_NODI", "COD_FERM"), ("QV_ITIN", "COD_PERC")):
    ds = gdal.OpenEx(sys.argv[1] + "/" + base + ".shp", gdal.OF_VECTOR, open_options=["ENCODING=CP1252"])
    lyr = ds.GetLayer(0)
    print(base, ogr.GeometryTypeToName(lyr.GetGeomType()), lyr.GetFeatureCount())
    d = lyr.GetLayerDefn()
    print(" ".join("%s:%s:%d" % (d.GetFieldDefn(i).GetName(), d.GetFieldDefn(i).GetTypeName(),
                                 d.GetFieldDefn(i).GetWidth()) for i in range(d.GetFieldCount())))
    for f in sorted(lyr, key=lambda f: f.GetField(key)):
        g = f.GetGeometryRef()
        print(f.GetField("AZIENDA"), f.GetField(key), "[%s]" % f.GetField(2), g.ExportToWkt() if g else "NULL")
PY
# à and è come back from their CP1252 bytes; Ł, ź and the emoji, which
# CP1252 lacks, are '?'; the third name is cut after the "à" that is its
# 40th byte in code page 1252 (its 41st in UTF-8).
cat >"$tmp/expected" <<'TXT'
QV_NODI Point 3
AZIENDA:Integer:5 COD_FERM:String:10 DENOM:String:40
1 F001 [Città Alta] POINT (1550000.5 5050000.25)
1 F002 [?ód? ? è] POINT (1550010 5050020)
1 F003 [Ospedale Civile - padiglione nord ovestà] POINT (1550100 5050100)
QV_ITIN Line String 0
AZIENDA:Integer:5 COD_PERC:String:20 DESCR:String:120
TXT
diff "$tmp/expected" "$tmp/gdal" >&2 || fail "GDAL reads other shapefiles"

# Without the .cpg beside it, and without being told, GDAL decodes the
# names from the .dbf header's language driver: code page 1252, whose en
# dash, euro sign and typographic quotes ISO-8859-1 lacks. The names fill
# DENOM's 40 code page bytes though they take more in UTF-8.
cat >"$tmp/names.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<OrxXml azienda="1" level="2.0" data="14/12/2009" inizio="01/01/2010" fine="31/12/2010" agente="Ufficio Orari" tipo="ORARIO" nro="42">
<Fermate>
<Fmt code="N1" name="Località della Repubblica – Stazione FS" ubic="" x="1550000" y="5050000"/>
<Fmt code="N2" name="Caffè “Al Ponte” – Rivendita € biglietti e abbonamenti" ubic="" x="1550010" y="5050010"/>
</Fermate>
</OrxXml>
XML
"$bin" -d "$tmp/names.sqlite" -x "$tmp/names.xml" -t "$tmp/names" >/dev/null 2>"$tmp/names.err" || fail "the names document: $(cat "$tmp/names.err")"
rm -f "$tmp/names/QV_NODI.cpg"
"$python" - "$tmp/names/QV_NODI.shp" >"$tmp/names.gdal" 2>&1 <<'PY'
import sys
from osgeo import ogr
source = ogr.Open(sys.argv[1])
layer = source.GetLayer(0)
for f in sorted(layer, key=lambda f: f.GetField("COD_FERM")):
    print("%s [%s]" % (f.GetField("COD_FERM"), f.GetField("DENOM")))
PY
cat >"$tmp/names.expected" <<'TXT'
N1 [Località della Repubblica – Stazione FS]
N2 [Caffè “Al Ponte” – Rivendita € biglietti]
TXT
diff "$tmp/names.expected" "$tmp/names.gdal" >&2 || fail "GDAL reads the names without the .cpg"

# An export that fails: the database is built, the run ends with status 1
# and without the export's closing line (a folder stands at one of its names).
mkdir -p "$tmp/orx2/QV_PROTO.TXT"
"$bin" -d "$tmp/db2.sqlite" -x "$src/tests/data/export_stops.xml" -t "$tmp/orx2" >"$tmp/out2" 2>"$tmp/err2"
status=$?
[ "$status" -eq 1 ] || fail "failed export: exit status $status"
grep -qx 'Generazione DB SpatiaLite terminata' "$tmp/out2" || fail "failed export: database not reported built"
grep -q 'Generazione files OrxTxt terminata' "$tmp/out2" && fail "failed export reported as done"
[ "$(cat "$tmp/err2")" = "impossibile aprire '$tmp/orx2/QV_PROTO.TXT'" ] || fail "failed export: $(cat "$tmp/err2")"

[ "$failures" -eq 0 ] || exit 1
echo "ok"
