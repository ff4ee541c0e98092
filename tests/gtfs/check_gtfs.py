#!/usr/bin/env python3
"""The GTFS feed judged by two real consumers and checked against the database.

For each document (the two examples, a generated town, the edge documents of
edge_documents.py) the converter writes a feed; then:
  - node-GTFS imports it strictly (no error, no warning), and its trips per
    date, stop times and shapes equal the database;
  - gtfs-via-postgres imports it into PostGIS with errors fatal, and its
    arrivals_departures equal tpl_giorni x the stop times, at the plan's
    wall-clock times (daylight-saving days included); no connection arrives
    before it departs;
  - stop coordinates lie within 1 m of PROJ's cs2cs EPSG:3003 -> EPSG:4326.
On the examples also: level 1 and level 2 give the same feed, the .zip form
holds the same bytes as the directory form, and the README's ogr2ogr command
loads the database into PostGIS with every row and the same route length.

Runs with PGHOST/PGPORT/PGUSER pointing at a throw-away cluster.
Arguments: --vetrix BIN --src DIR --work DIR --node DIR --consumers DIR --orxgen BIN

With --same-as REFERENCE instead of --node and --consumers: the same
documents are converted by both binaries, and the exit status, standard
output and error and every file of the feeds (directory and .zip forms) must
be the same, byte for byte. The sanitizer build is checked this way against
the normal build, whose feeds the consumers judge.
"""

import argparse
import collections
import csv
import datetime
import io
import math
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import threading
import traceback
import zipfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edge_documents  # noqa: E402

URL = "https://trasporti.example.org/orari"
FILES = ["agency.txt", "stops.txt", "routes.txt", "trips.txt", "stop_times.txt", "calendar.txt",
         "calendar_dates.txt", "shapes.txt", "feed_info.txt"]
WEEKDAYS = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
BOX = (35.0, 48.0, 6.0, 19.0)  # lat min, lat max, lon min, lon max
failures = 0
_lock = threading.Lock()
_task = threading.local()  # the lines of the task a thread runs


def check(what, ok, detail=""):
    global failures
    with _lock:
        failures += not ok
    line = (f"ok: {what}", None) if ok else (None, f"FAIL: {what}" + (f": {detail}" if detail else ""))
    lines = getattr(_task, "lines", None)
    if lines is None:
        say(line)
    else:
        lines.append(line)
    return ok


def say(line):
    out, err = line
    if out:
        print(out)
    else:
        print(err, file=sys.stderr)


class PlanOf(str):
    """A database path that a task receives as the Plan of that database (a connection is used by one thread)."""


def run_tasks(tasks):
    """Runs the independent checks (function, arguments...) in parallel; prints each one's lines in order."""

    def one(task):
        _task.lines = []
        try:
            task[0](*[Plan(a) if isinstance(a, PlanOf) else a for a in task[1:]])
        except Exception:
            check(f"{task[0].__name__}{task[1:]!r:.80} runs to its end", False, traceback.format_exc())
        return _task.lines

    within = getattr(_task, "lines", None)  # called by a task: its lines go with the caller's
    with ThreadPoolExecutor(max_workers=12) as pool:
        for lines in pool.map(one, tasks):
            for line in lines:
                if within is None:
                    say(line)
                else:
                    within.append(line)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def read_csv(path):
    """The rows of a feed file; none when the feed has no such file."""
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f))


def spatial_db(path):
    db = sqlite3.connect(path)
    db.enable_load_extension(True)
    db.load_extension("mod_spatialite")
    return db


def as_date(value):
    return datetime.datetime.strptime(str(value), "%Y%m%d").date()


def service_dates(calendar, calendar_dates):
    """Every service's dates, as GTFS defines them: the weekly patterns of
    calendar rows between their start and end dates, then the dates
    calendar_dates adds (exception_type 1) or removes (2). Rows are mappings
    (CSV rows or a consumer's table rows)."""
    dates = collections.defaultdict(set)
    for c in calendar:
        day, end = as_date(c["start_date"]), as_date(c["end_date"])
        while day <= end:
            if str(c[WEEKDAYS[day.weekday()]]) == "1":
                dates[c["service_id"]].add(day)
            day += datetime.timedelta(days=1)
    for c in calendar_dates:
        if str(c["exception_type"]) == "1":
            dates[c["service_id"]].add(as_date(c["date"]))
        else:
            dates[c["service_id"]].discard(as_date(c["date"]))
    return dates


def rows_as_dicts(db, table):
    cursor = db.execute(f"SELECT * FROM {table}")
    names = [d[0] for d in cursor.description]
    return [dict(zip(names, row)) for row in cursor]


def written_points(vertices):
    """A line's vertices as a feed writes them (6 decimals), consecutive ones
    that are one point once written counted once."""
    kept = []
    for v in vertices:
        if kept and [f"{a:.6f}" for a in kept[-1]] == [f"{a:.6f}" for a in v]:
            kept[-1] = v
        else:
            kept.append(v)
    return kept


def feed_form(label, read):
    """The feed's own form: no shape point repeats the one before as
    written, and no service takes more rows than it has dates."""
    points = [(p["shape_id"], p["shape_pt_lat"], p["shape_pt_lon"]) for p in read["shapes.txt"]]
    repeats = sum(1 for a, b in zip(points, points[1:]) if a == b)
    check(f"{label}: no shape point repeats the one before ({len(points)} points)", repeats == 0,
          f"{repeats} repeat")
    dates = service_dates(read["calendar.txt"], read["calendar_dates.txt"])
    rows = collections.Counter(c["service_id"] for c in read["calendar.txt"] + read["calendar_dates.txt"])
    over = [s for s in dates if rows[s] > len(dates[s])]
    check(f"{label}: no service takes more rows than it has dates", not over, str(over[:3]))
    return sum(rows.values()), sum(len(d) for d in dates.values())


def plan_trip(trip_id):
    """The plan's trip id and, for a copy made for one date, that date."""
    base, _, day = trip_id.partition("_")
    return int(base), (datetime.datetime.strptime(day, "%Y%m%d").date() if day else None)


class Plan:
    """What the database says the feed must hold."""

    def __init__(self, db_path):
        db = spatial_db(db_path)
        self.db = db
        inside = set()
        self.stop_names = {}
        for code, name, lat, lon in db.execute(
                "SELECT codice_fermata, denominazione, Y(Transform(geometry, 4326)), X(Transform(geometry, 4326)) "
                "FROM tpl_fermate"):
            self.stop_names[code] = name
            if lat is not None and BOX[0] <= lat <= BOX[1] and BOX[2] <= lon <= BOX[3]:
                inside.add(code)
        self.standard = collections.defaultdict(list)
        for std, sub, stop, arr, dep in db.execute(
                "SELECT id_corsa_standard, sub, codice_fermata, arrivo_minuti, partenza_minuti "
                "FROM tpl_corse_standard_orari ORDER BY id_corsa_standard, sub"):
            self.standard[std].append((stop, arr, dep))
        self.days = collections.defaultdict(list)
        for trip, day in db.execute("SELECT id_corsa, data FROM tpl_giorni ORDER BY id_corsa, data"):
            try:
                self.days[trip].append(datetime.date.fromisoformat(day))
            except ValueError:
                pass
        self.trips = {}
        for trip, std, departure in db.execute(
                "SELECT c.id_corsa, c.id_corsa_standard, c.partenza_minuti FROM tpl_corse AS c "
                "JOIN tpl_linee_aziendali USING (codice_linea_aziendale)"):
            stops = self.standard.get(std, [])
            if self.days.get(trip) and stops and all(s[0] in inside for s in stops):
                self.trips[trip] = (std, departure)
        self.inside = inside

    def departures(self, dates=None):
        """Counter of (trip, stop, local arrival, local departure) over every service day."""
        out = collections.Counter()
        for trip, (std, departure) in self.trips.items():
            for day in self.days[trip]:
                if dates is not None and day not in dates:
                    continue
                midnight = datetime.datetime.combine(day, datetime.time())
                for stop, arr, dep in self.standard[std]:
                    a = midnight + datetime.timedelta(minutes=departure + arr)
                    d = midnight + datetime.timedelta(minutes=departure + dep)
                    out[(trip, stop, a.strftime("%Y-%m-%d %H:%M"), d.strftime("%Y-%m-%d %H:%M"))] += 1
        return out

    def trips_per_date(self):
        return {(trip, day) for trip in self.trips for day in self.days[trip]}


def gtfs_clock(minutes):
    return f"{minutes // 60:02d}:{minutes % 60:02d}:00"


def node_gtfs(args, feed, work, plan, label):
    """Strict node-GTFS import, then its tables against the plan."""
    sqlite_path = os.path.join(work, "node-gtfs-" + re.sub(r"\W", "_", label) + ".sqlite")
    if os.path.exists(sqlite_path):
        os.remove(sqlite_path)
    env = dict(os.environ, PATH=args.node + os.pathsep + os.environ["PATH"])
    r = run([os.path.join(args.node, "node"), os.path.join(work, "node_gtfs_import.mjs"), feed, sqlite_path], env=env)
    if not check(f"{label}: node-GTFS imports the feed with no error or warning", r.returncode == 0,
                 (r.stderr or r.stdout)[-2000:]):
        return
    got = sqlite3.connect(sqlite_path)
    # Trips per date, by the plan's trip and date.
    pairs = set()
    dates = service_dates(rows_as_dicts(got, "calendar"), rows_as_dicts(got, "calendar_dates"))
    for trip_id, service in got.execute("SELECT trip_id, service_id FROM trips"):
        trip, copy_day = plan_trip(trip_id)
        for service_day in dates[service]:
            pairs.add((trip, copy_day or service_day))
    expected = plan.trips_per_date()
    check(f"{label}: node-GTFS trips per date equal tpl_giorni ({len(expected)} trip-days)", pairs == expected,
          f"{len(pairs ^ expected)} differ, e.g. {sorted(pairs ^ expected)[:3]}")
    # Stop times: the standard trip's stops in order, at the plan's minutes
    # (the copies for clock-change days are checked by wall clock below).
    wrong = []
    rows = collections.defaultdict(list)
    for trip_id, seq, stop, arr, dep in got.execute(
            "SELECT trip_id, stop_sequence, stop_id, arrival_time, departure_time FROM stop_times "
            "ORDER BY trip_id, stop_sequence"):
        rows[trip_id].append((stop, arr, dep))
    for trip_id, stops in rows.items():
        trip, copy_day = plan_trip(trip_id)
        std, departure = plan.trips[trip]
        if copy_day:
            want = [s[0] for s in plan.standard[std]]
            have = [s[0] for s in stops]
        else:
            want = [(s, gtfs_clock(departure + a), gtfs_clock(departure + d)) for s, a, d in plan.standard[std]]
            have = stops
        if want != have:
            wrong.append(trip_id)
    check(f"{label}: node-GTFS stop times equal the standard trips", not wrong and set(
        plan_trip(t)[0] for t in rows) == set(plan.trips), f"{wrong[:3]}")
    # Shapes: every vertex of the route line, in WGS84, with its distance.
    shapes = collections.defaultdict(list)
    for shape, lat, lon, seq, dist in got.execute(
            "SELECT shape_id, shape_pt_lat, shape_pt_lon, shape_pt_sequence, shape_dist_traveled FROM shapes "
            "ORDER BY shape_id, shape_pt_sequence"):
        shapes[shape].append((lat, lon, dist))
    bad = []
    for shape, points in shapes.items():
        wkt, length = plan.db.execute(
            "SELECT AsText(Transform(geometry, 4326)), GLength(geometry) FROM tpl_percorsi WHERE codice_percorso = ?",
            (shape,)).fetchone()
        vertices = written_points([tuple(map(float, p.split())) for p in re.findall(r"[-\d.]+ [-\d.]+", wkt)])
        if len(vertices) != len(points) or any(
                abs(lat - v[1]) > 1e-6 or abs(lon - v[0]) > 1e-6 for (lat, lon, _), v in zip(points, vertices)) \
                or abs(points[-1][2] - length) > 0.01:
            bad.append(shape)
    used = {r[0] for r in got.execute("SELECT DISTINCT shape_id FROM trips WHERE shape_id IS NOT NULL")}
    check(f"{label}: node-GTFS shapes equal the route lines ({len(shapes)} shapes)",
          not bad and set(shapes) == used and (shapes or label in WITHOUT_SHAPES), f"{bad[:3]}")
    over = got.execute(
        "SELECT COUNT(*) FROM stop_times AS s JOIN trips AS t USING (trip_id) WHERE s.shape_dist_traveled > "
        "(SELECT MAX(shape_dist_traveled) FROM shapes AS p WHERE p.shape_id = t.shape_id)").fetchone()[0]
    check(f"{label}: no stop lies past the end of its shape", over == 0, f"{over} stop times")


def psql(sql, db, **kw):
    return run(["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-d", db, "-c", sql], **kw)


def without_semicolon_after_copy_data(sql):
    """gtfs-to-sql's script with every lone `;` line that directly follows a
    `\\.` line (the end of in-line COPY data) removed.

    gtfs-to-sql 4.11.1 writes such a line after some of its COPY ... FROM STDIN
    blocks. psql 15.19 and later (a security release) then skip the script up
    to the next `\\.`, so the statements in between never run (calendar_dates
    is never created) and the import fails. For older psql the line is an
    empty statement: removing it changes nothing there."""
    lines = sql.split("\n")
    kept = [line for i, line in enumerate(lines) if not (line.strip() == ";" and i > 0 and lines[i - 1] == "\\.")]
    return "\n".join(kept)


def new_database(name):
    run(["dropdb", "--if-exists", name])
    r = run(["createdb", "-T", "template0", "-E", "UTF8", name])
    if r.returncode == 0:
        r = psql("CREATE EXTENSION postgis", name)
    return r.returncode == 0, r.stderr


# Feeds that rightly have no shape at all: their one route line cannot be placed.
WITHOUT_SHAPES = {"unplaceable_line"}


def gtfs_via_postgres(args, feed, plan, label, dbname, dates=None):
    """gtfs-via-postgres import with errors fatal; its departures at the plan's wall-clock times."""
    ok, err = new_database(dbname)
    if not check(f"{label}: a PostGIS database for gtfs-via-postgres", ok, err):
        return
    env = dict(os.environ, PATH=args.node + os.pathsep + os.environ["PATH"])
    cli = os.path.join(args.consumers, "node_modules", ".bin", "gtfs-to-sql")
    files = [os.path.join(feed, f) for f in FILES if os.path.exists(os.path.join(feed, f))]
    # shape_id is optional in GTFS; gtfs-via-postgres wants it on every trip
    # unless told otherwise.
    with open(os.path.join(feed, "trips.txt"), newline="", encoding="utf-8") as f:
        shapeless = any(t["shape_id"] == "" for t in csv.DictReader(f))
    sql = run([cli, "--require-dependencies", *(["--trips-without-shape-id"] if shapeless else []), "--", *files],
              env=env)
    if not check(f"{label}: gtfs-to-sql converts the feed", sql.returncode == 0, sql.stderr[-2000:]):
        return
    r = run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", dbname],
            input=without_semicolon_after_copy_data(sql.stdout))
    if not check(f"{label}: gtfs-via-postgres imports the feed with errors fatal", r.returncode == 0,
                 r.stderr[-2000:]):
        return
    # The two queries of the consumer's views take the longest: side by side.
    run_tasks([(departures_equal_plan, plan, label, dbname, dates), (no_connection_backwards, label, dbname)])


def departures_equal_plan(plan, label, dbname, dates):
    where = ""
    if dates is not None:
        where = "WHERE \"date\" IN (" + ",".join(f"'{d.isoformat()}'" for d in sorted(dates)) + ")"
    r = psql("SELECT trip_id, stop_id, to_char(t_arrival AT TIME ZONE 'Europe/Rome', 'YYYY-MM-DD HH24:MI'), "
             f"to_char(t_departure AT TIME ZONE 'Europe/Rome', 'YYYY-MM-DD HH24:MI') FROM arrivals_departures {where}",
             dbname)
    got = collections.Counter()
    for line in r.stdout.splitlines():
        trip_id, stop, arr, dep = line.split("|")
        got[(plan_trip(trip_id)[0], stop, arr, dep)] += 1
    expected = plan.departures(dates)
    diff = (got - expected) + (expected - got)
    check(f"{label}: arrivals_departures equal tpl_giorni x stop times at wall-clock time "
          f"({sum(expected.values())} rows)", r.returncode == 0 and not diff and expected,
          f"{sum(diff.values())} differ, e.g. {list(diff)[:3]} {r.stderr[-500:]}")


def no_connection_backwards(label, dbname):
    r = psql("SELECT COUNT(*) FROM connections WHERE t_arrival < t_departure", dbname)
    check(f"{label}: no connection arrives before it departs", r.stdout.strip() == "0", r.stdout + r.stderr)


def coordinates_against_cs2cs(feed, plan, label):
    stops = read_csv(os.path.join(feed, "stops.txt"))
    xy = {c: (x, y) for c, x, y in plan.db.execute("SELECT codice_fermata, X(geometry), Y(geometry) FROM tpl_fermate")}
    text = "".join(f"{xy[s['stop_id']][0]} {xy[s['stop_id']][1]}\n" for s in stops)
    r = run(["cs2cs", "-f", "%.9f", "EPSG:3003", "EPSG:4326"], input=text)
    worst = 0.0
    for s, line in zip(stops, r.stdout.splitlines()):
        lat, lon = map(float, line.split()[:2])
        dy = (float(s["stop_lat"]) - lat) * 111320.0
        dx = (float(s["stop_lon"]) - lon) * 111320.0 * math.cos(math.radians(lat))
        worst = max(worst, math.hypot(dx, dy))
    check(f"{label}: stop coordinates within 1 m of cs2cs EPSG:3003 -> EPSG:4326 (worst {worst:.3f} m)",
          r.returncode == 0 and len(r.stdout.splitlines()) == len(stops) and stops and worst < 1.0, r.stderr)


def convert(args, xml, work, name, *extra):
    db = os.path.join(work, name + ".sqlite")
    for p in (db,):
        if os.path.exists(p):
            os.remove(p)
    r = run([args.vetrix, "-x", xml, "-d", db, "--gtfs-url", URL, *extra])
    return db, r


def feed_of(args, xml, work, name):
    feed = os.path.join(work, name)
    db, r = convert(args, xml, work, name, "-g", feed)
    check(f"{name}: the conversion with -g exits 0 and closes the GTFS stage",
          r.returncode == 0 and "Generazione files GTFS terminata\n" in r.stdout, r.stderr[-1000:])
    return feed, db, r


def examples(args, work):
    feeds = {}
    for level in ("1", "2"):
        xml = os.path.join(args.src, "examples", f"valdora-level{level}.xml")
        feeds[level], db, r = feed_of(args, xml, work, f"valdora-level{level}")
        check(f"level {level} example: nothing on standard error", r.stderr == "", r.stderr)
    same = all(open(os.path.join(feeds["1"], f), "rb").read() == open(os.path.join(feeds["2"], f), "rb").read()
               for f in FILES)
    check("levels 1 and 2 of the example give the same feed, byte for byte", same)
    # The .zip form: same files, same bytes, nothing left beside it.
    archive = os.path.join(work, "zipped", "valdora.zip")
    os.makedirs(os.path.dirname(archive))
    _, r = convert(args, os.path.join(args.src, "examples", "valdora-level2.xml"), work, "zipped/valdora", "-g",
                   archive)
    check("-g with a .zip path exits 0 and closes", r.returncode == 0 and "Generazione files GTFS terminata" in
          r.stdout, r.stderr)
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        identical = names == sorted(FILES) and all(
            z.read(f) == open(os.path.join(feeds["2"], f), "rb").read() for f in FILES)
    check("the archive holds the eight files, byte for byte those of the directory form", identical, str(names))
    check("nothing but the archive and its database is left beside it",
          sorted(os.listdir(os.path.dirname(archive))) == ["valdora.sqlite", "valdora.zip"],
          str(os.listdir(os.path.dirname(archive))))
    db = PlanOf(os.path.join(work, "valdora-level2.sqlite"))
    run_tasks([(node_gtfs, args, feeds["2"], work, db, "example"), (node_gtfs, args, archive, work, db, "example (.zip)"),
               (gtfs_via_postgres, args, feeds["2"], db, "example", "gtfs_example"),
               (coordinates_against_cs2cs, feeds["2"], db, "example"), (into_postgis, args, str(db), db),
               (weekly_services, "example", feeds["2"])])


def weekly_services(label, feed):
    """Services of a plan with weekly cadences come as weekly patterns with
    exceptions, in far fewer rows than their dates."""
    read = {name: read_csv(os.path.join(feed, name)) for name in FILES}
    rows, dates = feed_form(label, read)
    check(f"{label}: services as weekly patterns ({len(read['calendar.txt'])}) with exceptions: "
          f"{rows} rows for {dates} service dates", read["calendar.txt"] and rows * 2 < dates)


def into_postgis(args, db_path, plan):
    """The README's ogr2ogr command: every table, same rows, same route length, EPSG:3003."""
    ok, err = new_database("vetrix_postgis")
    if not check("a PostGIS database for ogr2ogr", ok, err):
        return
    tables = [r[0] for r in plan.db.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'tpl\\_%' ESCAPE '\\' ORDER BY name")]
    readme = open(os.path.join(args.src, "README.md"), encoding="utf-8").read()
    m = re.search(r"```sh\n(ogr2ogr [^`]*?)\n```", readme)
    if not check("README has the ogr2ogr command", m is not None):
        return
    command = m.group(1).replace("\\\n", " ")
    env = dict(os.environ, DB=db_path, PGDATABASE="vetrix_postgis")
    r = run(["bash", "-c", command], env=env)
    check("the README's ogr2ogr command loads the database into PostGIS", r.returncode == 0, r.stderr[-2000:])
    counts_ok = []
    for t in tables:
        want = plan.db.execute(f"SELECT COUNT(*) FROM {t}").fetchone()[0]
        have = psql(f"SELECT COUNT(*) FROM {t}", "vetrix_postgis").stdout.strip()
        if str(want) != have:
            counts_ok.append(f"{t}: {want} vs {have}")
    check(f"PostGIS holds every row of the {len(tables)} tables", not counts_ok and tables, str(counts_ok))
    want = plan.db.execute("SELECT SUM(GLength(geometry)) FROM tpl_percorsi").fetchone()[0]
    have = psql("SELECT SUM(ST_Length(geometry)) FROM tpl_percorsi", "vetrix_postgis").stdout.strip()
    check(f"the total route length is the same in PostGIS ({want:.2f} m)",
          have != "" and abs(float(have) - want) < 1e-6 * want, have)
    srids = psql("SELECT string_agg(DISTINCT srid::text, ',') FROM geometry_columns", "vetrix_postgis").stdout.strip()
    check("every PostGIS geometry column is EPSG:3003", srids == "3003", srids)


def last_sunday(year, month):
    day = datetime.date(year + (month == 12), month % 12 + 1, 1) - datetime.timedelta(days=1)
    return day - datetime.timedelta(days=(day.weekday() + 1) % 7)


def clock_change_neighbours(plan):
    years = {d.year for t in plan.trips for d in plan.days[t]}
    return {last_sunday(y, m) + datetime.timedelta(days=k) for y in years for m in (3, 10) for k in (-1, 0, 1)}


def town(args, work):
    xml = os.path.join(work, "town.xml")
    r = run([args.orxgen, "--preset", "town", "--level", "2", "-o", xml])
    if not check("orxgen writes a town document", r.returncode == 0, r.stderr):
        return
    feed, db, _ = feed_of(args, xml, work, "town")
    plan = Plan(db)
    # A few dates away from the clock changes (whose trips may run on the
    # service day before: the edge documents check those).
    all_days = sorted({d for t in plan.trips for d in plan.days[t]} - clock_change_neighbours(plan))
    dates = {all_days[0], all_days[len(all_days) // 2], all_days[-1]}
    db = PlanOf(db)
    run_tasks([(node_gtfs, args, feed, work, db, "town"), (gtfs_via_postgres, args, feed, db, "town", "gtfs_town", dates),
               (coordinates_against_cs2cs, feed, db, "town"), (weekly_services, "town", feed)])


def edge_case(args, work, case):
    xml = os.path.join(work, case + ".xml")
    with open(xml, "w", encoding="utf-8") as f:
        f.write(edge_documents.CASES[case])
    feed, db, r = feed_of(args, xml, work, case)
    plan = Plan(db)
    node_gtfs(args, feed, work, plan, case)
    gtfs_via_postgres(args, feed, plan, case, "gtfs_" + case)
    read = {name: read_csv(os.path.join(feed, name)) for name in FILES}
    trip_ids = {t["trip_id"] for t in read["trips.txt"]}
    times = [s for s in read["stop_times.txt"]]
    check(f"{case}: no malformed date in the feed", all(
        re.fullmatch(r"20\d\d(0[1-9]|1[012])(0[1-9]|[12]\d|3[01])", d) for d in
        [c["date"] for c in read["calendar_dates.txt"]] +
        [c[k] for c in read["calendar.txt"] for k in ("start_date", "end_date")]))
    feed_form(case, read)
    check(f"{case}: stop_sequence strictly increasing from 0 or more", all(
        int(a["stop_sequence"]) < int(b["stop_sequence"]) and int(a["stop_sequence"]) >= 0
        for a, b in zip(times, times[1:]) if a["trip_id"] == b["trip_id"]))
    SPECIFIC[case](case, read, trip_ids, r, plan)


def past_midnight(case, read, trip_ids, r, plan):
    times = [s["arrival_time"] for s in read["stop_times.txt"] if s["trip_id"] == "101"]
    check(f"{case}: times past midnight go on past 24:00", times == ["23:50:00", "23:55:00", "24:00:00", "24:05:00"],
          str(times))


def no_service_days(case, read, trip_ids, r, plan):
    check(f"{case}: the trip with no service days is left out", "101" not in trip_ids and "100" in trip_ids)


def malformed_date(case, read, trip_ids, r, plan):
    days = set().union(*service_dates(read["calendar.txt"], read["calendar_dates.txt"]).values())
    check(f"{case}: the trip keeps its real dates", "101" in trip_ids and datetime.date(2026, 6, 15) in days)


def bad_xy(case, read, trip_ids, r, plan):
    stops = {s["stop_id"] for s in read["stops.txt"]}
    check(f"{case}: the stop outside Italy is left out with its trip, the rest stays",
          "E5" not in stops and "101" not in trip_ids and "100" in trip_ids and {"E1", "E4"} <= stops)
    check(f"{case}: the left-out stop is reported on standard error", "E5" in r.stderr, r.stderr)


def nonferma_facolt(case, read, trip_ids, r, plan):
    flags = [(s["pickup_type"], s["drop_off_type"], s["timepoint"]) for s in read["stop_times.txt"]]
    check(f"{case}: pickup/drop-off 1 where the bus does not stop, 3 on request; primary stops are timepoints",
          flags == [("0", "0", "1"), ("1", "1", "0"), ("3", "3", "0"), ("0", "0", "1")], str(flags))


def negative_sub(case, read, trip_ids, r, plan):
    seq = [s["stop_sequence"] for s in read["stop_times.txt"]]
    check(f"{case}: negative subs are renumbered", seq == ["1", "2", "3", "4"], str(seq))


def dst_sunday(case, read, trip_ids, r, plan):
    check(f"{case}: the clock-change days have their own trip copies",
          {"100_20260329", "100_20261025", "101_20261025"} <= trip_ids, str(sorted(trip_ids)))
    dist = [s["shape_dist_traveled"] for s in read["stop_times.txt"] if s["trip_id"] == "100"]
    check(f"{case}: a stop listed past the line's end is clamped to it", dist[-1] == "1500.00", str(dist))


def several_operators(case, read, trip_ids, r, plan):
    routes = read["routes.txt"]
    check(f"{case}: one route per operator of the line, each with its agency",
          sorted((x["route_short_name"], x["agency_id"]) for x in routes) == [("1", "42"), ("1", "87")] and
          sorted(a["agency_id"] for a in read["agency.txt"]) == ["42", "87"], str(routes))


def comma_quote(case, read, trip_ids, r, plan):
    stop = next(s for s in read["stops.txt"] if s["stop_id"] == "E2")
    route = read["routes.txt"][0]
    check(f"{case}: names with commas and quotes come back whole",
          stop["stop_name"] == 'Piazza "Roma", lato nord' and stop["stop_desc"] == 'Via Po, 3 "ex dazio"' and
          route["route_long_name"] == 'Centro, "Stazione" - Ospedale', f"{stop} {route}")


def unplaceable_line(case, read, trip_ids, r, plan):
    trips = read["trips.txt"]
    check(f"{case}: the route whose line PROJ cannot place has no shape, its trips none either",
          read["shapes.txt"] == [] and trips and all(t["shape_id"] == "" for t in trips) and
          all(s["shape_dist_traveled"] == "" for s in read["stop_times.txt"]), str(trips))
    check(f"{case}: the route without shape is reported on standard error", "'R1'" in r.stderr, r.stderr)


SPECIFIC = {f.__name__: f for f in (past_midnight, no_service_days, malformed_date, bad_xy, nonferma_facolt,
                                     negative_sub, dst_sunday, several_operators, comma_quote, unplaceable_line)}


def feed_files(path):
    """{name: bytes} of a feed directory or archive (an archive's own bytes hold its files' times)."""
    if path.endswith(".zip"):
        if not os.path.isfile(path):
            return {}
        with zipfile.ZipFile(path) as z:
            return {"archive order": "/".join(z.namelist()).encode(), **{n: z.read(n) for n in z.namelist()}}
    if not os.path.isdir(path):
        return {}
    return {n: open(os.path.join(path, n), "rb").read() for n in sorted(os.listdir(path))}


def same_as_reference(args, work):
    """Every document converted by this binary and by the reference: same status, messages and feed bytes."""
    documents = {f"valdora-level{level}": os.path.join(args.src, "examples", f"valdora-level{level}.xml")
                 for level in ("1", "2")}
    town_xml = os.path.join(work, "town.xml")
    r = run([args.orxgen, "--preset", "town", "--level", "2", "-o", town_xml])
    if check("orxgen writes a town document", r.returncode == 0, r.stderr):
        documents["town"] = town_xml
    for case, text in edge_documents.CASES.items():
        documents[case] = os.path.join(work, case + ".xml")
        with open(documents[case], "w", encoding="utf-8") as f:
            f.write(text)
    run_tasks([(same_feed, args, work, name, xml, target) for name, xml in documents.items()
               for target in (("feed", "feed.zip") if name == "valdora-level2" else ("feed",))])


def same_feed(args, work, name, xml, target):
    outputs = []
    for side, binary in (("this", args.vetrix), ("reference", args.same_as)):
        # Relative paths from a directory of each side's own: the messages name the same paths.
        cwd = os.path.join(work, side, name, target.replace(".", "-"))
        os.makedirs(cwd)
        r = run([binary, "-x", xml, "-d", "db.sqlite", "-g", target, "--gtfs-url", URL], cwd=cwd)
        outputs.append((r.returncode, r.stdout, r.stderr, feed_files(os.path.join(cwd, target))))
    this, reference = outputs
    complete = reference[0] == 0 and set(FILES) <= set(reference[3])
    if not check(f"{name} ({target}): the reference writes the whole feed", complete, reference[2][-1000:]):
        return
    differ = [what for what, a, b in zip(("exit status", "standard output", "standard error"), this, reference)
              if a != b]
    differ += [f for f in sorted(set(this[3]) | set(reference[3])) if this[3].get(f) != reference[3].get(f)]
    check(f"{name} ({target}): status, messages and the {len(reference[3])} files byte for byte the reference's",
          not differ, f"differ: {differ}; this binary's standard error: {this[2][-1000:]}")


def main():
    ap = argparse.ArgumentParser()
    for name in ("vetrix", "src", "work", "orxgen"):
        ap.add_argument("--" + name, required=True)
    for name in ("node", "consumers", "same-as"):
        ap.add_argument("--" + name)
    args = ap.parse_args()
    if args.same_as:
        same_as_reference(args, args.work)
    elif not (args.node and args.consumers):
        ap.error("--node and --consumers are required, unless --same-as is given")
    else:
        # An ES module finds its imports beside it: the import script is
        # copied into the work directory, beside a link to the consumers' modules.
        shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "node_gtfs_import.mjs"),
                        os.path.join(args.work, "node_gtfs_import.mjs"))
        os.symlink(os.path.join(args.consumers, "node_modules"), os.path.join(args.work, "node_modules"))
        run_tasks([(examples, args, args.work), (town, args, args.work)] +
                  [(edge_case, args, args.work, case) for case in edge_documents.CASES])
    if failures:
        print(f"{failures} GTFS check(s) failed", file=sys.stderr)
        return 1
    print("all GTFS consumer checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
