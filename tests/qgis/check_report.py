"""Reads every form of one run's problem report back and compares it with the
CSV of the same run: the workbook with openpyxl, the GeoPackage with ogrinfo
and PyQGIS, the page as headless Chromium builds it (--dump-dom). With
--expect CODE ..., each code must be on a row of the CSV; with --clean, the
CSV must say that no problem was found.
  check_report.py PREFIX DATABASE [--clean] [--expect CODE ...] [--qgis-project FILE]
PREFIX.csv, PREFIX.xlsx, PREFIX.html and PREFIX.gpkg are the forms."""
import csv
import html.parser
import io
import sqlite3
import subprocess
import sys

import openpyxl

import headless_page
import qgis_headless as h
from qgis.core import QgsProject, QgsVectorLayer, QgsWkbTypes

args = sys.argv[1:]
prefix, db_path = args[0], args[1]
clean = "--clean" in args
expect = []
project_path = None
if "--expect" in args:
    i = args.index("--expect") + 1
    while i < len(args) and not args[i].startswith("--"):
        expect.append(args[i])
        i += 1
if "--qgis-project" in args:
    project_path = args[args.index("--qgis-project") + 1]
h.start()

HEADER = ["riga", "colonna", "elemento", "chiave", "tabella", "codice", "problema", "effetto",
          "x", "y", "longitudine", "latitudine", "caricate", "rifiutate", "non_caricate"]
PLACED = {"Fmt", "Riv", "Trt", "Itn", "ItnTrt", "StdFmt", "CorsaStd"}

# The CSV: the judge of the other forms.
raw = open(prefix + ".csv", "rb").read()
h.check("the CSV begins with a UTF-8 byte-order mark", raw.startswith(b"\xef\xbb\xbf"))
text = raw.decode("utf-8-sig")
h.check("the CSV ends its records with CR LF", "\n" not in text.replace("\r\n", ""))
records = list(csv.reader(io.StringIO(text, newline="")))
h.check("the CSV header", records[0] == HEADER, records[0])
rows = [r for r in records[1:] if r[5] not in ("riepilogo", "nessun_problema")]
summary = [r for r in records[1:] if r[5] == "riepilogo"]
h.check("every CSV row has 15 fields", all(len(r) == 15 for r in records))
h.check("the summary rows come last", records[-len(summary):] == summary and len(summary) == 15)
if clean:
    h.check("a clean document is said to be clean", [r[5:8] for r in records[1:-15]] ==
            [["nessun_problema", "nessun problema trovato nel documento", "nessuno"]], records[1:-15])
    h.check("and has no problem row", rows == [])
else:
    h.check("there are problem rows", len(rows) > 0)
codes = {r[5] for r in rows}
for code in expect:
    h.check("a row with the code " + code, code in codes, sorted(codes))
placed = [r for r in rows if r[0]]
h.check("rows in document order", [(int(r[0]), int(r[1])) for r in placed] ==
        sorted((int(r[0]), int(r[1])) for r in placed))
h.check("the rows without a position after those with one", rows[:len(placed)] == placed)
for r in rows:
    if r[2] == "Fmt":
        h.check(r[3] + " (" + r[5] + ") carries its position", r[8] != "" and r[9] != "" and r[10] != "" and r[11] != "", r)
    if r[8]:
        h.check("x and y with longitude and latitude", r[10] != "" and r[11] != "", r)
for r in rows:
    h.check("row %s %s has an Italian text and a code" % (r[0], r[3]), r[5] != "" and r[6] != "" and r[7] != "")
con = sqlite3.connect(db_path)
for r in summary:
    if con.execute("SELECT count(*) FROM sqlite_master WHERE name = ?", (r[4],)).fetchone()[0]:
        stored = con.execute("SELECT count(*) FROM " + r[4]).fetchone()[0]
        h.check("summary of %s: stored as counted in the database" % r[4], r[12] == str(stored), (r[12], stored))


def shown(value, template):
    """A value read back from a form as the CSV writes it, given a CSV field with its decimals."""
    if value is None:
        return ""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        decimals = len(template.split(".")[1]) if "." in template else 0
        return "%.*f" % (decimals, value)
    return str(value)


# The workbook.
wb = openpyxl.load_workbook(prefix + ".xlsx")
h.check("two sheets, problems and summary", wb.sheetnames == ["problemi", "riepilogo"], wb.sheetnames)
ws = wb["problemi"]
got = [[c.value for c in row] for row in ws.iter_rows()]
h.check("the problems sheet's header", got[0] == HEADER[:12], got[0])
h.check("the problems sheet holds the CSV's rows",
        [[shown(v, t) for v, t in zip(row, want)] for row, want in zip(got[1:], rows)] == [r[:12] for r in rows]
        and len(got) - 1 == len(rows))
numeric = [(row, want) for row, want in zip(got[1:], rows)]
h.check("line, column, x, y, longitude and latitude are numbers",
        all(isinstance(row[i], (int, float)) for row, want in numeric for i in (0, 1, 8, 9, 10, 11) if want[i]))
h.check("the header row is frozen", ws.freeze_panes == "A2", ws.freeze_panes)
h.check("a filter on every column", ws.auto_filter.ref == "A1:L%d" % (len(rows) + 1), ws.auto_filter.ref)
for i, name in enumerate(HEADER[:12]):
    letter = openpyxl.utils.get_column_letter(i + 1)
    width = ws.column_dimensions[letter].width
    longest = max([len(name)] + [len(r[i]) for r in rows])
    h.check("column %s is as wide as its texts (to 80)" % name, width >= min(longest, 80), (width, longest))
ws = wb["riepilogo"]
got = [[c.value for c in row] for row in ws.iter_rows()]
h.check("the summary sheet", got == [["tabella", "caricate", "rifiutate", "non_caricate"]] +
        [[r[4], int(r[12]), int(r[13]), int(r[14])] for r in summary], got)

# The GeoPackage: ogrinfo lists its layers in EPSG:3003, QGIS reads their features.
info = subprocess.run(["ogrinfo", "-so", prefix + ".gpkg", "problemi_punti"], capture_output=True, text=True)
h.check("ogrinfo opens the GeoPackage", info.returncode == 0, info.stderr)
h.check("the points are in EPSG:3003", 'ID["EPSG",3003]' in info.stdout, info.stdout[-400:])
listing = subprocess.run(["ogrinfo", "-q", prefix + ".gpkg"], capture_output=True, text=True).stdout
for layer in ("problemi_punti (Point)", "problemi_linee (Line String)", "problemi_senza_posizione"):
    h.check("ogrinfo lists " + layer, layer in listing, listing)
features = []
for name, kind in (("problemi_punti", QgsWkbTypes.PointGeometry), ("problemi_linee", QgsWkbTypes.LineGeometry),
                   ("problemi_senza_posizione", QgsWkbTypes.NullGeometry)):
    layer = QgsVectorLayer(prefix + ".gpkg|layername=" + name, name, "ogr")
    h.check(name + " is valid in QGIS", layer.isValid())
    if not layer.isValid():
        continue
    if kind != QgsWkbTypes.NullGeometry:
        h.check(name + " is in EPSG:3003", layer.crs().authid() == "EPSG:3003", layer.crs().authid())
    h.check(name + "'s attributes are the report's columns", [f.name() for f in layer.fields()][1:] == HEADER[:12],
            [f.name() for f in layer.fields()])
    for f in layer.getFeatures():
        values = [h.plain(f[n]) for n in HEADER[:12]]
        if kind != QgsWkbTypes.NullGeometry:
            h.check("feature %s has its geometry" % values[3], f.geometry().type() == kind)
            # The row's x, y lie on its shape (the point itself, or the middle of the line).
            d = f.geometry().distance(f.geometry().fromWkt("POINT(%s %s)" % (values[8], values[9])))
            h.check("feature %s: x, y on its shape" % values[3], d < 0.01, d)
        features.append(values)
index = {}
for r in rows:
    index.setdefault(tuple(r[:8]), []).append(r)
matched = 0
for values in features:
    key = tuple(shown(v, "0") if i < 2 else shown(v, "") for i, v in enumerate(values[:8]))
    if index.get(key):
        want = index[key].pop()
        same = [shown(v, t) for v, t in zip(values, want[:12])] == want[:12]
        h.check("feature %s as in the CSV" % values[3], same, (values, want))
        matched += same
h.check("every CSV row is a feature (%d)" % len(rows), matched == len(rows) and len(features) == len(rows),
        (matched, len(features)))
placed_rows = sum(1 for r in rows if r[8])
h.check("the rows with a position are the features with a geometry",
        sum(1 for v in features if v[8] != "" and v[8] is not None) == placed_rows)

# The page, as Chromium builds it: the table has the CSV's rows, the drawing
# the database's stops and the findings' marks, the script ran without an error.
returncode, dom_text, console, chromium_err = headless_page.dump_dom(prefix + ".html", "verifica")
h.check("no console message", console == [], console)
source = open(prefix + ".html", encoding="utf-8").read()
h.check("the page names no other file or address", headless_page.names_no_other_file(source))


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows, self.cell, self.in_row, self.body, self.svg, self.stops, self.marks = [], None, False, {}, 0, 0, 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        classes = (a.get("class") or "").split()
        if tag == "body":
            self.body = a
        if tag == "svg" and a.get("id") == "disegno":
            self.svg += 1
        if tag == "circle" and "fermata" in classes:
            self.stops += 1
        if "segno" in classes:
            self.marks += 1
        if tag == "tr" and "riga" in classes:
            self.rows.append([])
            self.in_row = True
        if tag == "td" and self.in_row:
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        if tag == "tr":
            self.in_row = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


dom = Dom()
dom.feed(dom_text)
h.check("Chromium builds the page", returncode == 0 and dom.body != {}, chromium_err[-500:])
h.check("the script ran: it counted the rows", dom.body.get("data-righe") == str(len(rows)), dom.body)
h.check("the drawing is there", dom.svg == 1)
h.check("a click on a row shows its mark on the drawing", dom.body.get("data-verifica") == "ok", dom.body)
# Every stop but those far off the network's frame (outside Italy's box).
con.enable_load_extension(True)
con.load_extension("mod_spatialite")
inside = con.execute("SELECT count(*) FROM tpl_fermate WHERE geometry IS NOT NULL "
                     "AND Y(Transform(geometry, 4326)) BETWEEN 35 AND 48").fetchone()[0]
h.check("the drawing shows the stops of the network (%d)" % inside, dom.stops == inside and inside > 0,
        (dom.stops, inside))
h.check("the table holds the CSV's rows", [r[1:] for r in dom.rows] == [r[:12] for r in rows],
        (len(dom.rows), len(rows)))
h.check("each row with a place in the drawing has a mark", dom.marks == int(dom.body.get("data-segni", -1))
        and (dom.marks > 0) == (placed_rows > 0), (dom.marks, placed_rows))
summary_cells = source.count("<h2>Riepilogo per tavola</h2>")
h.check("the page has the summary", summary_cells == 1)

if project_path:
    project = QgsProject.instance()
    h.check("QGIS reads the project", project.read(project_path))
    names = [layer.name() for layer in project.layerTreeRoot().layerOrder()]
    for name in ("problemi_punti", "problemi_linee"):
        h.check("the project shows " + name, name in names, names)
    if "problemi_punti" in names:
        h.check("the findings above the database's layers", names.index("problemi_punti") < names.index("tpl_fermate"),
                names)
        layer = [l for l in project.mapLayers().values() if l.name() == "problemi_punti"][0]
        h.check("the findings' layer is valid", layer.isValid())
        renderer = layer.renderer()
        h.check("styled by effect", renderer.type() == "categorizedSymbol" and renderer.classAttribute() == "effetto",
                renderer.type())
h.finish()
