"""Opens a converted database through QGIS's SpatiaLite data source, as the
"Add SpatiaLite layer" dialog does, and checks that opening it writes
nothing and shows every row.
  check_database.py DATABASE SQLITE_COPY_FOR_SQL
DATABASE may be read-only; the second path is an identical copy that the
check reads with Python's sqlite3 (which never writes it)."""
import hashlib
import sqlite3
import sys

import qgis_headless as h
from qgis.core import QgsDataSourceUri, QgsVectorLayer

db_path, sql_path = sys.argv[1:3]


def digest():
    with open(db_path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


before = digest()
h.start()
con = sqlite3.connect("file:%s?mode=ro" % sql_path, uri=True)
sql = lambda q, *a: con.execute(q, a).fetchall()


def layer(table, geometry="", key="", query=None):
    uri = QgsDataSourceUri()
    uri.setDatabase(db_path)
    uri.setDataSource("", query or table, geometry, "", key)
    return QgsVectorLayer(uri.uri(), table, "spatialite")


# The spatial layers open with their rows, and nothing is written.
for table, in sql("SELECT f_table_name FROM geometry_columns ORDER BY 1"):
    spatial = layer(table, "geometry")
    h.check(table + " opens through the SpatiaLite data source", spatial.isValid())
    if not spatial.isValid():
        continue
    count = sql("SELECT count(*) FROM " + table)[0][0]
    features = list(spatial.getFeatures())
    h.check("%s: %d features, as SQL counts" % (table, count),
            spatial.featureCount() == count and len(features) == count, (spatial.featureCount(), len(features)))
h.check("opening the database through the SpatiaLite data source writes nothing", digest() == before)

# The reading the README gives for tables whose primary key is composite: a
# query layer keyed by the rowid shows each row once, with its own values.
for table, in sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' "
                  "AND name NOT IN (SELECT f_table_name FROM geometry_columns) ORDER BY 1"):
    columns = [r[1] for r in sql("SELECT * FROM pragma_table_info(?)", table)]
    rows = layer(table, key="fid", query="(SELECT rowid AS fid, * FROM %s)" % table)
    h.check(table + " opens as a query layer keyed by its rowid", rows.isValid())
    if not rows.isValid():
        continue
    expected = sorted(map(tuple, sql("SELECT rowid, * FROM " + table)), key=repr)
    features = list(rows.getFeatures())
    got = sorted((tuple(h.plain(v) for v in f.attributes()) for f in features), key=repr)
    h.check("%s: the %d rows as SQL reads them" % (table, len(expected)), got == expected,
            next((p for p in zip(got, expected) if p[0] != p[1]), (len(got), len(expected))))
    h.check(table + ": every feature has its own id", len({f.id() for f in features}) == len(features))
h.check("the query layers write nothing either", digest() == before)
h.finish()
