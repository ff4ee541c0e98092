#!/usr/bin/env python3
"""Independent checker for OrxXml documents made by orxgen.

It streams the document with expat (no tree is built) and verifies:
  * well-formedness and the element tree (each item inside its section,
    every required attribute present, names compared without case);
  * section order (stops before sections and routes, cadences before the
    calendar and the lot, sections before routes, routes before the lot,
    at level 1 a route's Geom before its standard trips);
  * key uniqueness and that every reference names a row stored earlier
    (stops, cadences, sections, standard trips, registry id ranges);
  * geometry realism: coordinates in the Monte Mario / Italy zone 1 range,
    section lines from their start stop to their end stop, no zero offset,
    declared point counts, lengths matching the lines, connected routes,
    timetables that follow the route with increasing metres and minutes;
  * the expected row count of every table, recomputed here from the XML
    (tpl_giorni included: per trip, the union of the calendar dates of its
    inclusion periods' cadences within the bounds, minus those of its
    exclusion periods), compared with the counts the generator printed.

Usage:
  check_doc.py DOC.xml [--counts FILE]        counts as printed by orxgen
  check_doc.py --run ORXGEN [orxgen args...]  generate to a temporary file
                                              and check it
Extra options (before --run): --db DB.sqlite compares the row counts of a
converted database; --convert VETRIX runs the converter on the document
(in a temporary directory) and compares its database.
Exit status 0 when every check passes, 1 otherwise.
"""

import bisect
import math
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import xml.parsers.expat

TABLES = [
    "tpl_comunicazione", "tpl_fermate", "tpl_rivendite", "tpl_cadenze", "tpl_calendario",
    "tpl_tratte", "tpl_percorsi", "tpl_percorsi_tratte", "tpl_corse_standard",
    "tpl_corse_standard_orari", "tpl_linee_standard", "tpl_linee_aziendali", "tpl_corse",
    "tpl_periodi", "tpl_giorni",
]

REQUIRED = {
    "orxxml": ["azienda", "level", "data", "inizio", "fine", "agente", "tipo", "nro"],
    "fmt": ["code", "name", "ubic", "x", "y"],
    "riv": ["code", "name", "ragsoc", "ubic", "chiuso", "x", "y"],
    "cad": ["code", "name"],
    "kal": ["data", "code", "note"],
    "trt": ["id", "fmini", "fmfin", "metri"],
    "geom": ["pts"],
    "pt": ["x", "y"],
    "itn": ["code", "name", "metri"],
    "itntrt": ["sub", "idtrt", "metri"],
    "corsastd": ["id", "tempo"],
    "stdfmt": ["sub", "code", "metri", "arriva", "parte", "primaria", "facolt", "nonferma"],
    "lotto": ["code", "name"],
    "ente": ["code", "name"],
    "linea": ["sigla", "name", "denom"],
    "azlinea": ["sigla"],
    "gestore": ["code", "name"],
    "subappalto": ["code", "name"],
    "corsa": ["id", "v", "code", "idstd", "parte", "entecode", "entename"],
    "periodo": ["inizio", "fine", "code", "excl"],
}

PARENT = {
    "fermate": "orxxml", "rivendite": "orxxml", "cadenze": "orxxml", "calendario": "orxxml",
    "tratte": "orxxml", "percorsi": "orxxml", "lotto": "orxxml",
    "fmt": "fermate", "riv": "rivendite", "cad": "cadenze", "kal": "calendario",
    "trt": "tratte", "pt": "geom", "itn": "percorsi", "itntrt": "itn", "corsastd": "itn",
    "stdfmt": "corsastd", "ente": "lotto", "linea": "ente", "azlinea": "linea",
    "gestore": "azlinea", "subappalto": "gestore", "corsa": "subappalto", "periodo": "corsa",
}

X_RANGE = (1.40e6, 1.80e6)
Y_RANGE = (4.85e6, 5.25e6)
DATE_RE = re.compile(r"^(\d\d)/(\d\d)/(\d\d\d\d)$")
HHMM_RE = re.compile(r"^([0-2]\d):([0-5]\d)$")


def xml_date_to_iso(s):
    """Day-first DD/MM/YYYY to YYYY-MM-DD; anything else gives 0000-00-00."""
    if len(s.encode("utf-8")) == 10 and s[2] == "/" and s[5] == "/":
        return s[6:10] + "-" + s[3:5] + "-" + s[0:2]
    return "0000-00-00"


def valid_date(s):
    m = DATE_RE.match(s)
    if not m:
        return False
    d, mo, y = int(m.group(1)), int(m.group(2)), int(m.group(3))
    if not 1 <= mo <= 12 or d < 1:
        return False
    mdays = [31, 29 if (y % 4 == 0 and (y % 100 != 0 or y % 400 == 0)) else 28,
             31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    return d <= mdays[mo - 1]


class Checker:
    def __init__(self):
        self.errors = []
        self.stack = []
        self.level = None
        self.header = None
        self.sections_seen = []          # section names in order of first appearance
        self.count = {t: 0 for t in TABLES}
        self.stops = {}                  # code -> (x, y)
        self.stop_by_xy = {}             # rounded (x, y) -> code
        self.sales = set()
        self.cadences = set()
        self.calendar = {}               # cadence -> set of iso dates
        self.kal_keys = set()
        self.sections = {}               # id -> (from, to, metri)
        self.routes = set()
        self.std_trips = set()
        self.std_lines = set()
        self.company_lines = set()
        self.trips = set()
        self.periods = {}                # trip id -> list of (start, end, cadence, excl)
        self.period_keys = set()
        # current-element state
        self.cur_trt = None
        self.geom = None
        self.cur_route = None
        self.cur_std = None
        self.cur_trip = None
        self.ctx = {}

    def err(self, msg):
        if len(self.errors) < 50:
            self.errors.append("line %d: %s" % (self.parser.CurrentLineNumber, msg))
        elif len(self.errors) == 50:
            self.errors.append("... more errors")

    # -- helpers --------------------------------------------------------------
    def attrs(self, name, raw):
        a = {}
        for k, v in raw.items():
            a[k.lower()] = v
        for req in REQUIRED.get(name, []):
            if req not in a:
                self.err("<%s> without attribute %s" % (name, req))
                a[req] = ""
        return a

    def num(self, s, what):
        try:
            return float(s)
        except ValueError:
            self.err("%s is not a number: %r" % (what, s))
            return 0.0

    def integer(self, s, what):
        if not re.match(r"^-?\d+$", s):
            self.err("%s is not an integer: %r" % (what, s))
            return 0
        return int(s)

    def seen(self, section):
        return section in self.sections_seen

    def check_xy(self, x, y, what):
        if not (X_RANGE[0] <= x <= X_RANGE[1] and Y_RANGE[0] <= y <= Y_RANGE[1]):
            self.err("%s at (%.2f, %.2f) is outside the Monte Mario / Italy zone 1 area" % (what, x, y))

    # -- events ---------------------------------------------------------------
    def start(self, tag, raw):
        name = tag.lower()
        parent = self.stack[-1] if self.stack else None
        self.stack.append(name)
        if name == "orxxml":
            if parent is not None or self.header is not None:
                self.err("OrxXml must be the single document element")
        elif name == "geom":
            want = "trt" if self.level == 2 else "itn"
            if parent != want:
                self.err("<geom> inside <%s>, expected <%s> at level %s" % (parent, want, self.level))
        elif name in PARENT and PARENT[name] != parent:
            self.err("<%s> inside <%s>, expected <%s>" % (name, parent, PARENT[name]))
        if name in PARENT and PARENT[name] == "orxxml":
            if name not in self.sections_seen:
                self.sections_seen.append(name)
            else:
                self.err("section <%s> appears twice" % name)
            self.order_rules(name)
        a = self.attrs(name, raw)
        handler = getattr(self, "on_" + name, None)
        if handler:
            handler(a)

    def end(self, tag):
        name = tag.lower()
        self.stack.pop()
        handler = getattr(self, "end_" + name, None)
        if handler:
            handler()

    def order_rules(self, name):
        before = {
            "tratte": ["fermate"],
            "percorsi": ["fermate"] + (["tratte"] if self.level == 2 else []),
            "calendario": ["cadenze"],
            "lotto": ["cadenze", "percorsi"],
        }
        for b in before.get(name, []):
            if not self.seen(b):
                self.err("section <%s> before <%s>" % (name, b))
        if name == "tratte" and self.level == 1:
            self.err("<Tratte> in a level-1 document")

    # -- header and simple sections --------------------------------------------
    def on_orxxml(self, a):
        self.header = a
        self.count["tpl_comunicazione"] += 1
        if a["level"] not in ("1.0", "2.0"):
            self.err("level %r" % a["level"])
        self.level = 1 if a["level"] == "1.0" else 2
        if not 0 <= self.integer(a["azienda"], "azienda") <= 209:
            self.err("company %s outside the registry" % a["azienda"])
        for k in ("data", "inizio", "fine"):
            if not valid_date(a[k]):
                self.err("header %s %r is not a DD/MM/YYYY date" % (k, a[k]))
        self.integer(a["nro"], "nro")

    def on_fmt(self, a):
        code = a["code"]
        if not code or len(code.encode()) > 10:
            self.err("stop code %r empty or longer than 10 bytes" % code)
        if code in self.stops:
            self.err("stop %s repeated" % code)
        x, y = self.num(a["x"], "x"), self.num(a["y"], "y")
        self.check_xy(x, y, "stop " + code)
        self.stops[code] = (x, y)
        self.stop_by_xy[(round(x, 2), round(y, 2))] = code
        self.count["tpl_fermate"] += 1

    def on_riv(self, a):
        x, y = self.num(a["x"], "x"), self.num(a["y"], "y")
        self.check_xy(x, y, "sales point " + a["code"])
        if a["code"] not in self.sales:
            self.sales.add(a["code"])
            self.count["tpl_rivendite"] += 1

    def on_cad(self, a):
        code = a["code"]
        if not code or len(code.encode()) > 10:
            self.err("cadence code %r empty or longer than 10 bytes" % code)
        if code in self.cadences:
            self.err("cadence %s repeated" % code)
        self.cadences.add(code)
        self.calendar.setdefault(code, set())
        self.count["tpl_cadenze"] += 1

    def on_kal(self, a):
        if not valid_date(a["data"]):
            self.err("calendar date %r" % a["data"])
        iso = xml_date_to_iso(a["data"])
        code = a["code"]
        if code not in self.cadences:
            self.err("calendar date for unknown cadence %s" % code)
        key = (iso, code)
        if key in self.kal_keys:
            self.err("calendar date %s/%s repeated" % key)
        self.kal_keys.add(key)
        self.calendar.setdefault(code, set()).add(iso)
        self.count["tpl_calendario"] += 1
        h = self.header
        if h and not (xml_date_to_iso(h["inizio"]) <= iso <= xml_date_to_iso(h["fine"])):
            self.err("calendar date %s outside the header's validity" % iso)

    # -- sections and geometry --------------------------------------------------
    def on_trt(self, a):
        sid = self.integer(a["id"], "Trt id")
        if sid in self.sections:
            self.err("section %d repeated" % sid)
        for k in ("fmini", "fmfin"):
            if a[k] not in self.stops:
                self.err("section %d names unknown stop %s" % (sid, a[k]))
        if a["fmini"] == a["fmfin"]:
            self.err("section %d starts and ends at the same stop" % sid)
        self.cur_trt = (sid, a["fmini"], a["fmfin"], self.num(a["metri"], "metri"))

    def on_geom(self, a):
        self.geom = {"pts": self.integer(a["pts"], "pts"), "points": []}

    def on_pt(self, a):
        g = self.geom
        if g is None:
            self.err("<Pt> outside a <Geom>")
            return
        x, y = self.num(a["x"], "x"), self.num(a["y"], "y")
        pts = g["points"]
        if pts:
            if x == 0 and y == 0:
                self.err("zero offset: the point would be dropped as a repeat")
            lx, ly = pts[-1]
            x, y = lx + x, ly + y
        self.check_xy(x, y, "vertex")
        pts.append((x, y))

    @staticmethod
    def length(points):
        return sum(math.hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1])
                   for i in range(1, len(points)))

    def near(self, p, stop, tol):
        q = self.stops.get(stop)
        return q is not None and abs(p[0] - q[0]) <= tol and abs(p[1] - q[1]) <= tol

    def end_geom(self):
        g = self.geom
        self.geom = None
        if g is None:
            return
        pts = g["points"]
        if g["pts"] != len(pts):
            self.err("Geom declares %d points and has %d" % (g["pts"], len(pts)))
        if len(pts) < 2:
            self.err("line with fewer than two points")
            return
        if self.level == 2 and self.cur_trt:
            sid, a, b, metri = self.cur_trt
            if not self.near(pts[0], a, 0.005) or not self.near(pts[-1], b, 0.05):
                self.err("section %d line does not run from stop %s to stop %s" % (sid, a, b))
            if abs(self.length(pts) - metri) > 1.0:
                self.err("section %d metri %.1f but its line is %.1f m" % (sid, metri, self.length(pts)))
        elif self.level == 1 and self.cur_route:
            r = self.cur_route
            r["geom_done"] = True
            self.routes.add(r["code"])
            self.count["tpl_percorsi"] += 1
            if abs(self.length(pts) - r["metri"]) > 1.0 + 1e-4 * r["metri"]:
                self.err("route %s metri %.1f but its line is %.1f m" % (r["code"], r["metri"], self.length(pts)))
            # stops met along the line, with their distance from the start
            cum, seq = 0.0, []
            for i, p in enumerate(pts):
                if i:
                    cum += math.hypot(p[0] - pts[i - 1][0], p[1] - pts[i - 1][1])
                code = self.stop_by_xy.get((round(p[0], 2), round(p[1], 2)))
                if code is not None:
                    seq.append((code, cum))
            r["stops_along"] = seq

    def end_trt(self):
        if self.cur_trt is None:
            return
        sid, a, b, metri = self.cur_trt
        self.sections[sid] = (a, b, metri)
        self.count["tpl_tratte"] += 1
        self.cur_trt = None

    # -- routes and standard trips -----------------------------------------------
    def on_itn(self, a):
        code = a["code"]
        if not code or len(code.encode()) > 20:
            self.err("route code %r empty or longer than 20 bytes" % code)
        if code in self.routes:
            self.err("route %s repeated" % code)
        self.cur_route = {"code": code, "metri": self.num(a["metri"], "metri"), "secs": [],
                          "geom_done": False, "stops_along": None}
        if self.level == 2:
            self.routes.add(code)
            self.count["tpl_percorsi"] += 1

    def on_itntrt(self, a):
        r = self.cur_route
        if self.level != 2 or r is None:
            return
        sub = self.integer(a["sub"], "sub")
        sid = self.integer(a["idtrt"], "idTrt")
        if sid not in self.sections:
            self.err("route %s names unknown section %d" % (r["code"], sid))
        if sub != len(r["secs"]) + 1:
            self.err("route %s: section sub %d out of sequence" % (r["code"], sub))
        r["secs"].append(sid)
        self.count["tpl_percorsi_tratte"] += 1

    def route_stops_level2(self, r):
        """Stops of a level-2 route with their distance from the start."""
        if r.get("stops_along") is not None:
            return r["stops_along"]
        seq, cum = [], 0.0
        prev_to = None
        for k, sid in enumerate(r["secs"]):
            s = self.sections.get(sid)
            if s is None:
                return []
            a, b, metri = s
            if prev_to is not None and a != prev_to:
                self.err("route %s: section %d does not start where the previous one ends" % (r["code"], sid))
            if k == 0:
                seq.append((a, 0.0))
            cum += metri
            seq.append((b, cum))
            prev_to = b
        if abs(cum - r["metri"]) > 0.5 + 1e-6 * cum:
            self.err("route %s metri %.1f, sum of its sections %.1f" % (r["code"], r["metri"], cum))
        r["stops_along"] = seq
        return seq

    def on_corsastd(self, a):
        r = self.cur_route
        sid = self.integer(a["id"], "CorsaStd id")
        if r is None:
            self.err("standard trip %d outside a route" % sid)
            return
        if self.level == 1 and not r["geom_done"]:
            self.err("level 1: standard trip %d before its route's Geom" % sid)
        if sid in self.std_trips:
            self.err("standard trip %d repeated" % sid)
        if sid < 0:
            self.err("negative standard trip id %d" % sid)
        self.std_trips.add(sid)
        self.count["tpl_corse_standard"] += 1
        self.cur_std = {"id": sid, "tempo": self.integer(a["tempo"], "tempo"), "rows": []}

    def on_stdfmt(self, a):
        s = self.cur_std
        if s is None:
            return
        code = a["code"]
        if code not in self.stops:
            self.err("standard trip %d names unknown stop %s" % (s["id"], code))
        sub = self.integer(a["sub"], "sub")
        if sub != len(s["rows"]) + 1:
            self.err("standard trip %d: stop sub %d out of sequence" % (s["id"], sub))
        for k in ("primaria", "facolt", "nonferma"):
            if a[k] not in ("S", "N"):
                self.err("flag %s=%r" % (k, a[k]))
        s["rows"].append((code, self.num(a["metri"], "metri"), self.integer(a["arriva"], "arriva"),
                          self.integer(a["parte"], "parte")))
        self.count["tpl_corse_standard_orari"] += 1

    def end_corsastd(self):
        s, r = self.cur_std, self.cur_route
        self.cur_std = None
        if s is None or r is None:
            return
        rows = s["rows"]
        if len(rows) < 2:
            self.err("standard trip %d with fewer than two stops" % s["id"])
            return
        along = r["stops_along"] if self.level == 1 else self.route_stops_level2(r)
        along = along or []
        # the timetable must be a subsequence of the route's stops, at their distances
        i = 0
        for code, metri, _, _ in rows:
            while i < len(along) and not (along[i][0] == code and abs(along[i][1] - metri) <= max(1.0, 1e-4 * metri)):
                i += 1
            if i == len(along):
                self.err("standard trip %d: stop %s at %.1f m is not on route %s in order"
                         % (s["id"], code, metri, r["code"]))
                break
            i += 1
        if rows[0][0] != (along[0][0] if along else None) or rows[-1][0] != (along[-1][0] if along else None):
            self.err("standard trip %d does not run from the first to the last stop of its route" % s["id"])
        for k in range(len(rows)):
            _, metri, arr, dep = rows[k]
            if arr > dep:
                self.err("standard trip %d: arrival after departure at sub %d" % (s["id"], k + 1))
            if k:
                if metri <= rows[k - 1][1]:
                    self.err("standard trip %d: metri not increasing at sub %d" % (s["id"], k + 1))
                if arr <= rows[k - 1][3]:
                    self.err("standard trip %d: minutes not increasing at sub %d" % (s["id"], k + 1))
        if rows[0][2] != 0 or s["tempo"] != rows[-1][2]:
            self.err("standard trip %d: tempo %d, last arrival %d" % (s["id"], s["tempo"], rows[-1][2]))

    def end_itn(self):
        r = self.cur_route
        if r is not None and self.level == 1 and not r["geom_done"]:
            self.err("level 1: route %s without Geom" % r["code"])
        if r is not None and self.level == 2 and not r["secs"]:
            self.err("route %s without sections" % r["code"])
        self.cur_route = None

    # -- lot --------------------------------------------------------------------
    def on_lotto(self, a):
        if not 1 <= self.integer(a["code"], "Lotto code") <= 26:
            self.err("lot %s outside the registry (1..26)" % a["code"])

    def on_ente(self, a):
        b = self.integer(a["code"], "Ente code")
        if not 0 <= b <= 303:
            self.err("public body %d outside the registry" % b)
        self.ctx = {"ente": b}

    def on_linea(self, a):
        key = (a["sigla"], self.ctx.get("ente"))
        if key in self.std_lines:
            self.err("line %s repeated for body %s" % key)
        self.std_lines.add(key)
        self.ctx["linea"] = a["sigla"]
        self.count["tpl_linee_standard"] += 1

    def on_azlinea(self, a):
        code = a["sigla"]
        if not code or len(code.encode()) > 10:
            self.err("company line code %r empty or longer than 10 bytes" % code)
        if code in self.company_lines:
            self.err("company line %s repeated" % code)
        self.company_lines.add(code)
        self.count["tpl_linee_aziendali"] += 1

    def on_gestore(self, a):
        if not 0 <= self.integer(a["code"], "Gestore code") <= 209:
            self.err("operating company %s outside the registry" % a["code"])
        self.ctx["gestore"] = True

    def on_subappalto(self, a):
        if not 0 <= self.integer(a["code"], "Subappalto code") <= 209:
            self.err("subcontracting company %s outside the registry" % a["code"])

    def on_corsa(self, a):
        tid = self.integer(a["id"], "Corsa id")
        if tid in self.trips:
            self.err("trip %d repeated" % tid)
        self.trips.add(tid)
        if self.integer(a["idstd"], "idStd") not in self.std_trips:
            self.err("trip %d names unknown standard trip %s" % (tid, a["idstd"]))
        if not 0 <= self.integer(a["entecode"], "enteCode") <= 303:
            self.err("trip %d: public body %s outside the registry" % (tid, a["entecode"]))
        m = HHMM_RE.match(a["parte"])
        if len(a["parte"].encode()) != 5 or not m or int(m.group(1)) > 23:
            self.err("trip %d: departure %r is not HH:MM" % (tid, a["parte"]))
        self.count["tpl_corse"] += 1
        self.cur_trip = tid
        self.periods[tid] = []

    def on_periodo(self, a):
        tid = self.cur_trip
        for k in ("inizio", "fine"):
            if not valid_date(a[k]):
                self.err("period %s %r is not a date" % (k, a[k]))
        start, end = xml_date_to_iso(a["inizio"]), xml_date_to_iso(a["fine"])
        code = a["code"]
        if code not in self.cadences:
            self.err("period of trip %s names unknown cadence %s" % (tid, code))
        key = (tid, start, end, code)
        if key in self.period_keys:
            self.err("period %s repeated" % (key,))
        self.period_keys.add(key)
        if a["excl"] not in ("S", "N"):
            self.err("excl=%r" % a["excl"])
        self.periods.setdefault(tid, []).append((start, end, code, a["excl"][:1] == "S"))
        self.count["tpl_periodi"] += 1

    def end_corsa(self):
        self.cur_trip = None

    # -- service days ---------------------------------------------------------------
    def service_days(self):
        sorted_cal = {c: sorted(d) for c, d in self.calendar.items()}
        total = 0
        for tid, plist in self.periods.items():
            inc, exc = set(), set()
            for start, end, code, excl in plist:
                dates = sorted_cal.get(code, [])
                lo, hi = bisect.bisect_left(dates, start), bisect.bisect_right(dates, end)
                (exc if excl else inc).update(dates[lo:hi])
            total += len(inc - exc)
        return total

    def run(self, path):
        p = xml.parsers.expat.ParserCreate()
        self.parser = p
        p.StartElementHandler = self.start
        p.EndElementHandler = self.end
        try:
            with open(path, "rb") as f:
                p.ParseFile(f)
        except xml.parsers.expat.ExpatError as e:
            self.errors.append("not well-formed: %s" % e)
            return
        if self.header is None:
            self.err("no OrxXml element")
        self.count["tpl_giorni"] = self.service_days()


def read_counts(text):
    out = {}
    for line in text.splitlines():
        parts = line.strip().split("\t")
        if len(parts) == 2 and parts[1].isdigit():
            out[parts[0]] = int(parts[1])
    return out


def db_counts(db):
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return {t: con.execute("SELECT count(*) FROM %s" % t).fetchone()[0] for t in TABLES}
    finally:
        con.close()


def compare(label, expected, got, errors):
    for t in TABLES:
        if t not in got:
            errors.append("%s: no count for %s" % (label, t))
        elif got[t] != expected[t]:
            errors.append("%s: %s has %d rows, the document gives %d" % (label, t, got[t], expected[t]))


def main(argv):
    counts_text = None
    doc = None
    db = None
    convert = None
    tmpdir = None
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--counts":
            with open(args.pop(0)) as f:
                counts_text = f.read()
        elif a == "--db":
            db = args.pop(0)
        elif a == "--convert":
            convert = args.pop(0)
        elif a == "--run":
            gen = args.pop(0)
            tmpdir = tempfile.TemporaryDirectory(prefix="orxcheck")
            doc = os.path.join(tmpdir.name, "doc.xml")
            res = subprocess.run([gen] + args + ["-o", doc], stdout=subprocess.PIPE, check=False)
            if res.returncode != 0:
                print("generator failed with status %d" % res.returncode)
                return 1
            counts_text = res.stdout.decode()
            args = []
        elif a in ("-h", "--help"):
            print(__doc__)
            return 0
        elif doc is None:
            doc = a
        else:
            print("unexpected argument %s" % a)
            return 2
    if doc is None:
        print(__doc__)
        return 2

    c = Checker()
    c.run(doc)
    errors = list(c.errors)
    if counts_text is not None:
        printed = read_counts(counts_text)
        compare("generator", c.count, printed, errors)
        size = os.path.getsize(doc)
        if printed.get("document_bytes") != size:
            errors.append("generator printed %s document bytes, the file has %d"
                          % (printed.get("document_bytes"), size))
    if convert:
        work = tmpdir.name if tmpdir else tempfile.mkdtemp(prefix="orxconv")
        db = os.path.join(work, "out.sqlite")
        res = subprocess.run([convert, "-x", doc, "-d", db], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, check=False)
        if res.stderr:
            errors.append("converter wrote on standard error: %s" % res.stderr.decode(errors="replace")[:500])
    if db:
        compare("database", c.count, db_counts(db), errors)

    for t in TABLES:
        print("%s\t%d" % (t, c.count[t]))
    print("level %s, %d bytes, sections %s" % (c.level, os.path.getsize(doc), " ".join(c.sections_seen)))
    if errors:
        print("FAILED:")
        for e in errors:
            print("  " + e)
        return 1
    print("OK: document consistent%s" % (", counts match" if counts_text is not None or db else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
