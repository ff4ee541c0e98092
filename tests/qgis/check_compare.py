"""Reads every form of one comparison's report back and compares it with the
CSV of the same run: the workbook with openpyxl, the GeoPackage with ogrinfo
and PyQGIS (and each place against the two databases), the page as headless
Chromium builds it (--dump-dom). With --expect TIPO/MODIFICA ..., each must be
on a change row of the CSV; with --identical, the CSV must say that there is
no difference.
  check_compare.py PREFIX OLD.sqlite NEW.sqlite [--identical] [--expect TIPO/MODIFICA ...]
PREFIX.csv, PREFIX.xlsx, PREFIX.html and PREFIX.gpkg are the forms."""
import csv
import html.parser
import io
import sqlite3
import subprocess
import sys
from collections import Counter

import openpyxl

import headless_page
import qgis_headless as h
from qgis.core import QgsVectorLayer, QgsWkbTypes

args = sys.argv[1:]
prefix, old_path, new_path = args[0], args[1], args[2]
identical = "--identical" in args
expect = args[args.index("--expect") + 1:] if "--expect" in args else []
h.start()

HEADER = ["tipo", "codice", "modifica", "campo", "prima", "dopo", "dettaglio", "linea"]
POINTS = {"fermata": ("tpl_fermate", "codice_fermata"), "rivendita": ("tpl_rivendite", "codice_rivendita")}
LINES = {"tratta": ("tpl_tratte", "CAST(id_tratta AS TEXT)"), "percorso": ("tpl_percorsi", "codice_percorso")}

# The CSV: the judge of the other forms.
text = open(prefix + ".csv", "rb").read().decode("utf-8")
h.check("the CSV ends its records with CR LF", "\n" not in text.replace("\r\n", ""))
records = list(csv.reader(io.StringIO(text, newline="")))
h.check("the CSV header", records[0] == HEADER, records[0])
h.check("every CSV row has 8 fields", all(len(r) == 8 for r in records))
summary = [r for r in records[1:] if r[0] == "riepilogo"]
changes = [r for r in records[1:] if r[0] != "riepilogo"]
h.check("the summary first", records[1:len(summary) + 1] == summary and len(summary) > 0)
if identical:
    h.check("two identical plans: one summary row saying so, no change",
            summary == [["riepilogo", "", "nessuna differenza", "", "", "", "", ""]] and changes == [], summary)
else:
    h.check("there are change rows", len(changes) > 0)
    counted = Counter((r[0], r[2]) for r in changes)
    h.check("the summary counts the rows per kind and change",
            Counter({(r[1], r[2]): int(r[6]) for r in summary if r[1] != "linee più toccate"}) == counted, summary)
kinds = {r[0] + "/" + r[2] for r in changes}
for kind in expect:
    h.check("a change " + kind, kind in kinds, sorted(kinds))

# Where each row is, in the database that still has the thing: the new one,
# the old one for what was removed (and for a line the new plan lost).
spatial = sqlite3.connect(new_path)
spatial.enable_load_extension(True)
spatial.load_extension("mod_spatialite")
spatial.execute("ATTACH DATABASE ? AS old", (old_path,))


def place(r):
    if r[0] in POINTS:
        table, key = POINTS[r[0]]
        for schema in (("old",) if r[2] == "rimozione" else ("main", "old")):
            got = spatial.execute("SELECT ST_X(geometry), ST_Y(geometry) FROM %s.%s WHERE %s = ? "
                                  "AND geometry IS NOT NULL" % (schema, table, key), (r[1],)).fetchone()
            if got:
                return "point", got
    if r[0] in LINES:
        table, key = LINES[r[0]]
        for schema in (("old",) if r[2] == "rimozione" else ("main", "old")):
            got = spatial.execute("SELECT AsText(geometry) FROM %s.%s WHERE %s = ? AND geometry IS NOT NULL"
                                  % (schema, table, key), (r[1],)).fetchone()
            if got:
                return "line", got[0]
    return None, None


placed = [r for r in changes if place(r)[0]]
h.check("the stops, sales points, sections and routes changed have a place (%d)" % len(placed),
        all(r[0] not in POINTS and r[0] not in LINES for r in changes if r not in placed))


def shown(value, template):
    """A value read back from a form as the CSV writes it."""
    if value is None:
        return ""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return "%d" % value
    return str(value)


# The workbook: the summary sheet first, then the changes.
wb = openpyxl.load_workbook(prefix + ".xlsx")
h.check("two sheets, summary and changes", wb.sheetnames == ["riepilogo", "modifiche"], wb.sheetnames)
for name, want in (("riepilogo", summary), ("modifiche", changes)):
    ws = wb[name]
    got = [[c.value for c in row] for row in ws.iter_rows()]
    h.check(name + ": the header", got[0] == HEADER, got[0])
    h.check(name + ": the CSV's rows", [[shown(v, t) for v, t in zip(row, w)] for row, w in zip(got[1:], want)]
            == want and len(got) - 1 == len(want), (got[1:4], want[:3]))
    h.check(name + ": the header row is frozen", ws.freeze_panes == "A2", ws.freeze_panes)
    h.check(name + ": a filter on every column", ws.auto_filter.ref == "A1:H%d" % (len(want) + 1), ws.auto_filter.ref)
counts = [c.value for c in wb["riepilogo"]["G"]][1:]
h.check("the summary's counts are numbers", all(isinstance(v, int) for v in counts if v is not None) and
        (identical or all(v is not None for v in counts)), counts)

# The GeoPackage: ogrinfo lists its layers in EPSG:3003, QGIS reads their features.
info = subprocess.run(["ogrinfo", "-so", prefix + ".gpkg", "modifiche_punti"], capture_output=True, text=True)
h.check("ogrinfo opens the GeoPackage", info.returncode == 0, info.stderr)
h.check("the points are in EPSG:3003", 'ID["EPSG",3003]' in info.stdout, info.stdout[-400:])
listing = subprocess.run(["ogrinfo", "-q", prefix + ".gpkg"], capture_output=True, text=True).stdout
for layer in ("modifiche_punti (Point)", "modifiche_linee (Line String)", "modifiche_senza_posizione"):
    h.check("ogrinfo lists " + layer, layer in listing, listing)
features = Counter()
for name, kind in (("modifiche_punti", QgsWkbTypes.PointGeometry), ("modifiche_linee", QgsWkbTypes.LineGeometry),
                   ("modifiche_senza_posizione", QgsWkbTypes.NullGeometry)):
    layer = QgsVectorLayer(prefix + ".gpkg|layername=" + name, name, "ogr")
    h.check(name + " is valid in QGIS", layer.isValid())
    if not layer.isValid():
        continue
    if kind != QgsWkbTypes.NullGeometry:
        h.check(name + " is in EPSG:3003", layer.crs().authid() == "EPSG:3003", layer.crs().authid())
    h.check(name + "'s attributes are the report's columns", [f.name() for f in layer.fields()][1:] == HEADER,
            [f.name() for f in layer.fields()])
    for f in layer.getFeatures():
        values = [shown(h.plain(f[n]), "") for n in HEADER]
        features[tuple(values)] += 1
        what, where = place(values)
        if kind == QgsWkbTypes.NullGeometry:
            h.check("%s %s has no place" % tuple(values[:2]), what is None, values)
        elif kind == QgsWkbTypes.PointGeometry:
            d = f.geometry().distance(f.geometry().fromWkt("POINT(%r %r)" % where)) if what == "point" else -1
            h.check("%s %s (%s) at its position" % (values[0], values[1], values[2]), 0 <= d < 0.01, (values, where, d))
        else:
            # AsText rounds the coordinates: the same line within a centimetre.
            same = what == "line" and f.geometry().hausdorffDistance(f.geometry().fromWkt(where)) < 0.01
            h.check("%s %s (%s) on its line" % (values[0], values[1], values[2]), same, values)
h.check("the features are the CSV's change rows (%d)" % len(changes), features == Counter(map(tuple, changes)),
        (sum(features.values()), len(changes)))

# The page, as Chromium builds it.
returncode, dom_text, console, chromium_err = headless_page.dump_dom(prefix + ".html", "verifica")
h.check("no console message", console == [], console)
source = open(prefix + ".html", encoding="utf-8").read()
h.check("the page names no other file or address", headless_page.names_no_other_file(source))


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables, self.cell, self.body, self.group, self.stops, self.marks, self.origins = {}, None, {}, None, {}, [], 0
        self.table, self.options, self.select, self.order = None, {}, None, []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "body":
            self.body = a
        if tag == "g" and a.get("id") in ("vecchia", "rete"):
            self.group = a["id"]
            self.order.append(a["id"])
        if tag == "g" and a.get("id") == "segni":
            self.group = None
        if tag == "circle" and "fermata" in classes and self.group:
            self.stops[self.group] = self.stops.get(self.group, 0) + 1
        if "segno" in classes:
            self.marks.append(a.get("data-riga"))
        if "origine" in classes and tag == "circle":
            self.origins += 1
        if tag == "table":
            self.table = a.get("id")
            self.tables[self.table] = []
            self.order.append(self.table)
        if tag == "tr" and self.table:
            self.tables[self.table].append([])
        if tag in ("td", "th") and self.table:
            self.cell = ""
        if tag == "select":
            self.select = a.get("name")
            self.options[self.select] = []
        if tag == "option" and self.select:
            self.options[self.select].append(a.get("value"))

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.tables[self.table][-1].append(self.cell)
            self.cell = None
        if tag == "table":
            self.table = None
        if tag == "select":
            self.select = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


dom = Dom()
dom.feed(dom_text)
h.check("Chromium builds the page", returncode == 0 and dom.body != {}, chromium_err[-500:])
h.check("the script ran: it counted the rows", dom.body.get("data-righe") == str(len(changes)), dom.body)
h.check("the summary above the drawing, the changes below it",
        dom.order[:1] == ["riepilogo"] and dom.order[-1:] == ["modifiche"], dom.order)
h.check("the page's summary is the CSV's", dom.tables.get("riepilogo", [])[1:] == summary,
        dom.tables.get("riepilogo"))
table = dom.tables.get("modifiche", [])
if identical:
    h.check("the table says there is no difference", [r for r in table[1:]] == [["nessuna differenza"]], table)
else:
    h.check("the table holds the CSV's change rows", [r[1:] for r in table[1:]] == changes, (table[1:3], changes[:2]))
for schema, group in (("old", "vecchia"), ("main", "rete")):
    n = spatial.execute("SELECT count(*) FROM %s.tpl_fermate WHERE geometry IS NOT NULL" % schema).fetchone()[0]
    h.check("the drawing shows the stops of the %s plan (%d)" % (group, n), dom.stops.get(group) == n, dom.stops)
h.check("the old network under the new one", dom.order.index("vecchia") < dom.order.index("rete"), dom.order)
h.check("the old network faded", "#vecchia{opacity:" in source)
h.check("a mark for each change with a place (%d)" % len(placed),
        len(dom.marks) == len(placed) and dom.body.get("data-segni") == str(len(placed)), (len(dom.marks), len(placed)))
moved = sum(1 for r in changes if r[2] == "spostamento")
h.check("a moved point's mark linked to its old position (%d)" % moved, dom.origins == moved, dom.origins)
h.check("a click on a change shows it on the drawing", dom.body.get("data-verifica") == "ok", dom.body)
h.check("the changes can be filtered by kind", sorted(dom.options.get("tipo", [])) ==
        sorted({""} | {r[0] for r in changes}) and "modifica" in dom.options, dom.options)
h.finish()
