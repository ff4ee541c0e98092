"""Opens a vetrix QGIS project as QGIS does and checks it against the
database: every layer valid with the database's rows, the relations of the
foreign keys, the coordinate systems, and a rendered map that shows the
network.
  check_project.py PROJECT DATABASE STOPS_TXT PNG_OUT"""
import sqlite3
import sys

import qgis_headless as h
from qgis.core import (QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsDatumTransform,
                       QgsMapRendererParallelJob, QgsMapSettings, QgsPointXY, QgsProject, QgsRectangle)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor

project_path, db_path, stops_txt, png_path = sys.argv[1:5]
h.start()
project = QgsProject.instance()
h.check("QGIS reads the project", project.read(project_path))
con = sqlite3.connect(db_path)
sql = lambda q, *a: con.execute(q, a).fetchall()

layers = {layer.name(): layer for layer in project.mapLayers().values()}
tables = [r[0] for r in sql("SELECT name FROM sqlite_master WHERE type IN ('table', 'view') "
                            "AND name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY name")]
h.check("one layer per table and view (%d)" % len(tables), sorted(layers) == tables, sorted(layers))
h.check("the project's coordinate system is EPSG:3003", project.crs().authid() == "EPSG:3003", project.crs().authid())

# Every layer valid and holding exactly the rows of its table or view: each
# feature id once, the attribute values as SQL reads them, and a feature
# fetched by its id (as the attribute table does) the same as iterated.
for name in tables:
    layer = layers.get(name)
    if layer is None:
        continue
    h.check(name + " is valid", layer.isValid())
    if not layer.isValid():
        continue
    fields = [f.name() for f in layer.fields()]
    columns = [r[1] for r in sql("SELECT * FROM pragma_table_info(?)", name) if r[1] != "geometry"]
    # GDAL shows the rowid of a table without an INTEGER PRIMARY KEY as a field of its own.
    if fields and fields[0] == "rowid" and "rowid" not in columns:
        columns.insert(0, "rowid")
    h.check(name + " has the table's columns", fields == columns, (fields, columns))
    expected = sorted(map(tuple, sql("SELECT %s FROM %s" % (", ".join(columns), name))), key=repr)
    features = list(layer.getFeatures())
    rows = sorted((tuple(h.plain(v) for v in f.attributes()) for f in features), key=repr)
    h.check("%s: %d features, as SQL counts" % (name, len(expected)),
            layer.featureCount() == len(expected) and len(features) == len(expected),
            (layer.featureCount(), len(features)))
    h.check(name + ": the rows are the table's rows", rows == expected,
            next((pair for pair in zip(rows, expected) if pair[0] != pair[1]), "lengths differ"))
    ids = [f.id() for f in features]
    h.check(name + ": every feature has its own id", len(set(ids)) == len(ids))
    sample = features[:: max(1, len(features) // 50)]
    h.check(name + ": a feature fetched by id is the one iterated",
            all(layer.getFeature(f.id()).attributes() == f.attributes() for f in sample))

# The relations: one per foreign key, each valid and leading from a parent
# row to exactly the child rows SQL finds.
fks = [(t, r[0], r[2], r[3], r[4]) for t in tables for r in
       sql("SELECT id, seq, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list(?) WHERE seq = 0", t)]
relations = project.relationManager().relations()
h.check("one relation per foreign key (%d)" % len(fks), len(relations) == len(fks), len(relations))
for relation in relations.values():
    h.check("relation %s is valid" % relation.name(), relation.isValid())
wanted = [("tpl_fermate", "tpl_corse_standard_orari", "codice_fermata"),
          ("tpl_percorsi", "tpl_corse_standard", "codice_percorso"),
          ("tpl_corse", "tpl_giorni", "id_corsa")]
for parent, child, column in wanted:
    found = [r for r in relations.values()
             if r.referencedLayerId() == layers[parent].id() and r.referencingLayerId() == layers[child].id()]
    h.check("a relation leads from %s to %s" % (parent, child), len(found) == 1)
    if len(found) != 1:
        continue
    # The parent row with the most children, and one with none when there is one.
    counts = dict(sql("SELECT %s, count(*) FROM %s GROUP BY 1" % (column, child)))
    keys = [f[column] for f in layers[parent].getFeatures()]
    for key in [max(keys, key=lambda k: counts.get(k, 0)), min(keys, key=lambda k: counts.get(k, 0))]:
        feature = next(f for f in layers[parent].getFeatures() if f[column] == key)
        related = list(found[0].getRelatedFeatures(feature))
        h.check("%s %s has its %d %s rows" % (parent, key, counts.get(key, 0), child),
                len(related) == counts.get(key, 0) and all(f[column] == key for f in related), len(related))

# Styles: stops labelled with their names at large scales only, one colour per route.
stops = layers["tpl_fermate"]
labels = stops.labeling().settings() if stops.labeling() else None
h.check("stops are labelled with their names", stops.labelsEnabled() and labels and labels.fieldName == "denominazione")
h.check("stop labels show at 1:25000 and closer only",
        labels and labels.scaleVisibility and labels.minimumScale == 25000)
routes = layers["tpl_percorsi"].renderer()
codes = sorted(r[0] for r in sql("SELECT codice_percorso FROM tpl_percorsi"))
colours = {c.value(): c.symbol().color().name() for c in getattr(routes, "categories", lambda: [])()}
h.check("one category per route", sorted(colours) == codes, sorted(colours))
h.check("routes side by side differ in colour",
        all(colours.get(a) != colours.get(b) for a, b in zip(codes, codes[1:])))
sections = layers["tpl_tratte"].renderer().symbol()
h.check("sections are drawn thinner than routes",
        sections.width() < min(c.symbol().width() for c in routes.categories()))
shops = layers["tpl_rivendite"].renderer().symbol()
stop_symbol = stops.renderer().symbol()
h.check("sales points look different from stops",
        (shops.color().name(), shops.symbolLayer(0).shape()) != (stop_symbol.color().name(), stop_symbol.symbolLayer(0).shape()))

# The datum shift: one of those QGIS offers, pinned, and the one that gives
# the GTFS feed's stop positions (6 decimals).
mm = QgsCoordinateReferenceSystem("EPSG:3003")
wgs = QgsCoordinateReferenceSystem("EPSG:4326")
pinned = project.transformContext().calculateCoordinateOperation(mm, wgs)
offered = [d.proj for d in QgsDatumTransform.operations(mm, wgs)]
h.check("the Monte Mario -> WGS 84 shift is pinned to one QGIS offers", pinned in offered, pinned)
h.check("the pinned shift allows no fallback", not project.transformContext().allowFallbackTransform(mm, wgs))
transform = QgsCoordinateTransform(mm, wgs, project)
positions = {}
with open(stops_txt, encoding="utf-8") as f:
    import csv
    for row in csv.DictReader(f):
        positions[row["stop_id"]] = (float(row["stop_lon"]), float(row["stop_lat"]))
worst = 0.0
for feature in stops.getFeatures():
    code = feature["codice_fermata"]
    if code not in positions:
        continue
    p = transform.transform(QgsPointXY(feature.geometry().asPoint()))
    worst = max(worst, abs(p.x() - positions[code][0]), abs(p.y() - positions[code][1]))
h.check("QGIS places every GTFS stop where the feed does (worst %.1e degrees)" % worst,
        positions and worst <= 6e-7)

# A rendered map of the spatial layers at the project's extent is not blank:
# many pixels off the background, in several colours.
settings = QgsMapSettings()
settings.setLayers([layers[n] for n in ("tpl_fermate", "tpl_rivendite", "tpl_percorsi", "tpl_tratte")])
settings.setDestinationCrs(project.crs())
extent = QgsRectangle(layers["tpl_tratte"].extent())
for n in ("tpl_fermate", "tpl_rivendite", "tpl_percorsi"):
    extent.combineExtentWith(layers[n].extent())
extent.scale(1.05)
settings.setExtent(extent)
settings.setOutputSize(QSize(1000, 700))
settings.setBackgroundColor(QColor(255, 255, 255))
settings.setTransformContext(project.transformContext())
job = QgsMapRendererParallelJob(settings)
job.start()
job.waitForFinished()
image = job.renderedImage()
drawn = set()
painted = 0
for y in range(0, image.height(), 2):
    for x in range(0, image.width(), 2):
        rgb = image.pixel(x, y) & 0xFFFFFF
        if rgb != 0xFFFFFF:
            painted += 1
            drawn.add(rgb)
h.check("the rendered map is not blank (%d pixels drawn, %d colours)" % (painted, len(drawn)),
        painted > 2000 and len(drawn) > 10)
h.check("the rendered map is saved", image.save(png_path, "PNG"))
h.finish()
