#!/usr/bin/env python3
"""Expected OrxTxt text files of an OrxXml document, worked out from the
document alone.

    orxtxt_expected.py DOCUMENT.xml OUTPUT_DIR

A second, independent account of what the converter's text export must write:
it never opens the database and never runs the converter's code.  It follows
the loaders tag by tag (which rows each element stores, which rows the
database refuses, when the load breaks off), keeps the rows in memory, then
writes the seven fixed-width files QV_PROTO.TXT, QV_CADEN.TXT, QV_CALEN.TXT,
QV_HDORA.TXT, QV_EXTCOD.TXT, QV_PERIOD.TXT and QV_DTORA.TXT into OUTPUT_DIR.

Records are built as bytes: UTF-8 texts are cut to their field width without
splitting a character and padded with blanks to the full byte width; every
record ends in CR LF.

QV_PROTO, QV_CADEN and QV_CALEN are written in document order, which the
converter does not promise (its queries have no ORDER BY): compare those as
sorted lists of lines.  QV_PERIOD is ordered by trip number, then start date
as stored (YYYY-MM-DD); periods of one trip with the same start are written
in document order, which the converter does not promise either.  Trip
numbers repeat only when a document has several lots; records that then tie
on their sort keys are likewise in document order here.

Not followed here, because they need the reference registries or SpatiaLite:
refusals by the company, public-body and lot registries (every code is taken
as known, except the -1 of a trip outside a Gestore or Subappalto) and by the
geometry column checks.  Paths the converter leaves open (an AzLinea with no
Linea, a Corsa with no AzLinea, an item bound into another section's
statement) stop the script with exit status 3.

Exit status: 0 files written; 2 the document does not load (the converter
then writes no text files); 3 a path this script does not follow; 1 usage.
"""

import math
import os
import re
import sys
import xml.parsers.expat

INT32_MIN = -(1 << 31)


class LoadFailed(Exception):
    """The load breaks off: the converter ends without exporting."""


class Unfollowed(Exception):
    """A path whose outcome this script does not work out."""


# ---------------------------------------------------------------------------
# C library conversions
# ---------------------------------------------------------------------------

C_SPACE = b" \t\n\v\f\r"


def wrap32(n):
    """An integer as a 32-bit int column or parameter holds it."""
    return ((n - INT32_MIN) % (1 << 32)) + INT32_MIN


def c_atoi(b):
    """atoi: blanks, a sign, digits up to the first other byte; else 0."""
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)", b)
    if not m:
        return 0
    n = int(m.group(1))
    n = max(-(1 << 63), min((1 << 63) - 1, n))  # strtol clamps to long
    return wrap32(n)


HEX_FLOAT = re.compile(
    rb"([+-]?)0[xX]((?:[0-9a-fA-F]+\.?[0-9a-fA-F]*|\.[0-9a-fA-F]+)(?:[pP][+-]?[0-9]+)?)")
DEC_FLOAT = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
NONFINITE_FLOAT = re.compile(rb"([+-]?)(inf(?:inity)?|nan(?:\([0-9A-Za-z_]*\))?)", re.I)


def c_atof(b):
    """atof: the longest prefix strtod reads in the C locale; else 0.0."""
    b = b.lstrip(C_SPACE)
    m = HEX_FLOAT.match(b)
    if m:
        v = float.fromhex("0x" + m.group(2).decode())
        return -v if m.group(1) == b"-" else v
    m = DEC_FLOAT.match(b)
    if m:
        try:
            return float(m.group(0))
        except OverflowError:
            return math.inf
    m = NONFINITE_FLOAT.match(b)
    if m:
        v = math.inf if m.group(2)[:3].lower() == b"inf" else math.nan
        return -v if m.group(1) == b"-" else v
    return 0.0


def yes(b):
    """A yes/no marker: yes exactly when the first byte is a capital S."""
    return 1 if b[:1] == b"S" else 0


def xml_date_to_iso(b):
    """DD/MM/YYYY to the stored YYYY-MM-DD; anything else 0000-00-00."""
    if len(b) == 10 and b[2:3] == b"/" and b[5:6] == b"/":
        return b[6:10] + b"-" + b[3:5] + b"-" + b[0:2]
    return b"0000-00-00"


def c_div(a, b):
    """Integer division truncating towards zero, as C does."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def c_mod(a, b):
    """Remainder of the truncating division: it has the sign of a."""
    return a - b * c_div(a, b)


# ---------------------------------------------------------------------------
# Field kinds
# ---------------------------------------------------------------------------

def f_int(n, w):
    """Decimal, zero-padded to w characters, minus sign inside the width."""
    return (b"%0*d" % (w, n))


def f_real(v):
    """A real rounded to a whole number, zero-padded to 8 ("%08.0f")."""
    if math.isinf(v):
        return (b"-inf" if v < 0 else b"inf").rjust(8)
    if v == 0:
        v = 0.0  # a REAL column keeps -0.0 as the integer 0
    return b"%08.0f" % v


def f_text(b, w):
    """Text cut to w bytes without splitting a character, blank-padded."""
    if b is None:
        b = b""
    if len(b) > w:
        k = w
        while k > 0 and (b[k] & 0xC0) == 0x80:
            k -= 1
        b = b[:k]
    return b + b" " * (w - len(b))


def f_date(iso):
    """The stored date as YYYYMMDD; 00000000 unless 10 bytes with - at 5, 8."""
    if len(iso) == 10 and iso[4:5] == b"-" and iso[7:8] == b"-":
        return iso[0:4] + iso[5:7] + iso[8:10]
    return b"00000000"


def f_clock(minutes):
    """Minutes as HHMM of the day, remainders taken as C takes them."""
    r = c_mod(minutes, 1440)
    return b"%04d" % (c_div(r, 60) * 100 + c_mod(r, 60))


def f_flag(n):
    """1 for a non-zero integer, 0 for zero."""
    return b"1" if n != 0 else b"0"


# ---------------------------------------------------------------------------
# The loaders, tag by tag
# ---------------------------------------------------------------------------

SECTIONS = {
    # section: (flag, item element, statement kind)
    "fermate": ("in_stops", "fmt", "stops"),
    "rivendite": ("in_sales_points", "riv", "sales_points"),
    "cadenze": ("in_cadences", "cad", "cadences"),
    "calendario": ("in_calendar", "kal", "calendar"),
}
ITEM_SECTION = {v[1]: k for k, v in SECTIONS.items()}

ITEM_ATTRS = {
    "fmt": ("code", "name", "ubic", "x", "y"),
    "riv": ("code", "name", "ragsoc", "ubic", "chiuso", "x", "y"),
    "cad": ("code", "name"),
    "kal": ("data", "code", "note"),
}

LOT_STATEMENTS = ("periods", "std_lines", "company_lines")
ROUTE_STATEMENTS = ("route_sections", "std_trips", "std_trip_times")


def ascii_lower(name):
    """A name in lower case, only ASCII letters changed (as strcasecmp)."""
    return name.encode("utf-8").lower().decode("utf-8")


def collect(attrs, names):
    """The named attributes, names without case, the later one winning."""
    got = {}
    for i in range(0, len(attrs), 2):
        key = ascii_lower(attrs[i])
        for n in names:
            if key == n.lower():
                got[n] = attrs[i + 1].encode("utf-8")
    if len(got) != len(names):
        return None
    return got


class Loader:
    """The loaded tables, filled as the converter's loaders fill them."""

    def __init__(self):
        # Parse state.
        self.failed = False
        self.in_root = False
        self.level = 0
        self.flags = {"in_stops": False, "in_sales_points": False, "in_cadences": False,
                      "in_calendar": False, "in_routes": False, "in_sections": False}
        self.stmt_main = None          # kind of the statement in the main slot
        self.stmts = {}                # the other statements: kind -> prepared
        self.txn = False               # a transaction is open
        self.cur_route = None          # level 1: {"code", "name", "metri", "points"}
        self.cur_route_code = None     # level 2
        self.cur_section = None        # level 2: {"points"}
        self.cur_std_trip_id = -1
        self.lot = None
        self.next_safe_id = 0
        # Tables.
        self.header = []               # dicts
        self.stops = {}                # code -> (name, ubic)
        self.cadences = {}             # code -> name
        self.calendar = {}             # (data, code) -> note
        self.sections = set()          # id_tratta
        self.routes = {}               # code -> (name, metri)
        self.route_sections = set()    # (code, sub)
        self.std_trips = {}            # id -> (route code, tempo)
        self.std_times = {}            # (std id, sub) -> row dict
        self.std_lines = set()         # (sigla, ente)
        self.company_lines = {}        # code -> (sigla, ente)
        self.trips = {}                # id_corsa -> row dict, in insertion order
        self.periods = {}              # key -> row dict, in insertion order

    # -- shared pieces ----------------------------------------------------

    def fail(self):
        """A structural error: nothing more is stored, the load ends."""
        self.failed = True

    def begin(self):
        """BEGIN: refused inside an open transaction."""
        if self.txn:
            self.fail()
            return False
        self.txn = True
        return True

    def commit(self):
        """COMMIT: refused when no transaction is open."""
        if not self.txn:
            self.fail()
            return
        self.txn = False

    def main_is(self, kind):
        """The main slot holds a statement; it must be of this kind."""
        if self.stmt_main is None:
            return False
        if self.stmt_main != kind:
            raise Unfollowed("a %s row bound into the %s statement" % (kind, self.stmt_main))
        return True

    # -- root ---------------------------------------------------------------

    def root(self, attrs):
        """The header row from the root element; fixes the level."""
        if self.in_root:
            self.fail()
            return
        a = collect(attrs, ("azienda", "level", "data", "inizio", "fine", "agente", "tipo", "nro"))
        if a is None:
            self.fail()
            return
        self.header.append({
            "id_azienda": c_atoi(a["azienda"]), "id_lotto": 0, "mittente": a["agente"],
            "data_inizio": xml_date_to_iso(a["inizio"]), "data_fine": xml_date_to_iso(a["fine"]),
            "data_ricezione": xml_date_to_iso(a["data"]), "nro_protocollo": c_atoi(a["nro"]),
        })
        self.in_root = True
        if a["level"] == b"1.0":
            self.level = 1
        elif a["level"] == b"2.0":
            self.level = 2
        else:
            self.fail()

    # -- the four flat sections ---------------------------------------------

    def section_begin(self, flag, kinds):
        """Opening of a section: flag, BEGIN, statements; False if ignored."""
        if not self.in_root or self.failed or self.stmt_main is not None:
            return False
        self.flags[flag] = True
        if not self.begin():
            return False
        self.stmt_main = kinds[0]
        for k in kinds[1:]:
            self.stmts[k] = True
        return True

    def section_end(self, flag, kinds):
        """Closing of a section: finalize what is left, COMMIT. The end tag of
        a section whose start was ignored leaves the open section alone."""
        if not self.flags[flag]:
            return
        self.flags[flag] = False
        if self.failed:
            return
        self.stmt_main = None
        for k in kinds:
            self.stmts[k] = False
        self.commit()

    def flat_item(self, element, attrs):
        """One Fmt, Riv, Cad or Kal row."""
        section = ITEM_SECTION[element]
        flag, _, kind = SECTIONS[section]
        if not self.flags[flag]:
            self.fail()
            return
        if self.failed or not self.main_is(kind):
            return
        a = collect(attrs, ITEM_ATTRS[element])
        if a is None:
            self.fail()
            self.stmt_main = None
            return
        ok = True
        if element == "fmt":
            ok = a["code"] not in self.stops
            if ok:
                self.stops[a["code"]] = (a["name"], a["ubic"] or None)
        elif element == "cad":
            ok = a["code"] not in self.cadences
            if ok:
                self.cadences[a["code"]] = a["name"]
        elif element == "kal":
            key = (xml_date_to_iso(a["data"]), a["code"])
            ok = key not in self.calendar and a["code"] in self.cadences
            if ok:
                self.calendar[key] = a["note"] or None
        # Sales points are stored with INSERT OR REPLACE and never refused.
        if not ok:
            self.stmt_main = None

    # -- sections and geometry ----------------------------------------------

    def sections_begin(self):
        """Tratte start."""
        self.section_begin("in_sections", ("sections",))

    def sections_end(self):
        """Tratte end."""
        self.section_end("in_sections", ())

    def section(self, attrs):
        """Trt: a section pending until its Geom ends."""
        if not self.flags["in_sections"]:
            self.fail()
            return
        if self.failed or not self.main_is("sections"):
            return
        if self.level != 2:
            self.fail()
            return
        if self.cur_section is not None:
            self.cur_section = None
            return
        a = collect(attrs, ("id", "fmIni", "fmFin", "metri"))
        if a is None:
            self.fail()
            self.stmt_main = None
            return
        self.cur_section = {"id": c_atoi(a["id"]), "from": a["fmIni"], "to": a["fmFin"],
                            "metri": c_atof(a["metri"]), "points": None}

    def geometry_owner(self):
        """(ignored, owner) of a Geom or Pt: ignored once the load has failed
        or, at level 2, outside Tratte (a route's Geom); the owner is the
        pending section (level 2) or route (level 1), None when there is none."""
        if self.failed or (self.level == 2 and not self.flags["in_sections"]):
            return True, None
        return False, self.cur_section if self.level == 2 else self.cur_route

    def geometry_begin(self, attrs):
        """Geom start: a new point list for the pending section or route."""
        ignored, target = self.geometry_owner()
        if ignored:
            return
        if target is None or collect(attrs, ("pts",)) is None:
            self.fail()
            return
        target["points"] = 0

    def geometry_point(self, attrs):
        """Pt: one more point (only the count matters here)."""
        ignored, target = self.geometry_owner()
        if ignored or target is None:
            return
        # A point before its Geom has started a list has none to join: the
        # load fails, as for a point without its coordinates.
        if collect(attrs, ("x", "y")) is None or target["points"] is None:
            self.fail()
            return
        target["points"] += 1

    def geometry_end(self):
        """Geom end: stores the section (level 2) or the route (level 1)."""
        if self.level == 2:
            if self.failed or self.stmt_main is None or not self.flags["in_sections"]:
                return
            self.main_is("sections")
            s = self.cur_section
            if s is None or s["points"] is None:
                self.fail()
                self.stmt_main = None
                return
            if s["id"] in self.sections or s["from"] not in self.stops or s["to"] not in self.stops \
                    or math.isnan(s["metri"]):
                self.stmt_main = None
                return
            self.sections.add(s["id"])
            self.cur_section = None
            return
        if self.failed or self.stmt_main is None:
            return
        self.main_is("routes")
        r = self.cur_route
        if r is None or r["points"] is None:
            self.fail()
            self.stmt_main = None
            return
        self.insert_route(r["code"], r["name"], r["metri"])

    # -- routes and standard trips ------------------------------------------

    def insert_route(self, code, name, metri):
        """One tpl_percorsi row; an empty name is NULL."""
        if code in self.routes or math.isnan(metri):
            self.stmt_main = None
            return
        self.routes[code] = (name or None, metri)

    def routes_begin(self):
        """Percorsi start."""
        kinds = ("routes", "std_trips", "std_trip_times")
        if self.level == 2:
            kinds += ("route_sections",)
        self.section_begin("in_routes", kinds)

    def routes_end(self):
        """Percorsi end."""
        self.section_end("in_routes", ROUTE_STATEMENTS)

    def route_begin(self, attrs):
        """Itn start: the current route; at level 2 its row at once."""
        if not self.flags["in_routes"]:
            self.fail()
            return
        if self.failed or not self.main_is("routes"):
            return
        if self.level == 1 and self.cur_route is not None:
            self.cur_route = None
            return
        if self.level == 2 and self.cur_route_code is not None:
            self.cur_route_code = None
            return
        a = collect(attrs, ("code", "name", "metri"))
        if a is None:
            self.fail()
            self.stmt_main = None
            return
        if self.level == 1:
            self.cur_route = {"code": a["code"], "name": a["name"],
                              "metri": c_atof(a["metri"]), "points": None}
        else:
            self.cur_route_code = a["code"]
            self.insert_route(a["code"], a["name"], c_atof(a["metri"]))

    def route_code(self):
        """Code of the current route, or None."""
        if self.level == 1:
            return self.cur_route["code"] if self.cur_route is not None else None
        return self.cur_route_code

    def route_section(self, attrs):
        """ItnTrt: one section of the current level-2 route."""
        if not self.flags["in_routes"]:
            self.fail()
            return
        if self.failed or not self.stmts.get("route_sections") or self.cur_route_code is None:
            return
        a = collect(attrs, ("sub", "idTrt", "metri"))
        if a is None:
            self.fail()
            self.stmts["route_sections"] = False
            return
        key = (self.cur_route_code, c_atoi(a["sub"]))
        if key in self.route_sections or self.cur_route_code not in self.routes \
                or c_atoi(a["idTrt"]) not in self.sections:
            self.stmts["route_sections"] = False
            return
        self.route_sections.add(key)

    def std_trip_begin(self, attrs):
        """CorsaStd start: the standard trip of the current route."""
        if not self.flags["in_routes"]:
            self.fail()
            return
        if self.failed or not self.stmts.get("std_trips") or self.cur_std_trip_id >= 0:
            return
        code = self.route_code()
        if code is None:
            return
        a = collect(attrs, ("id", "tempo"))
        if a is None:
            self.fail()
            self.stmts["std_trips"] = False
            return
        self.cur_std_trip_id = c_atoi(a["id"])
        if self.cur_std_trip_id in self.std_trips or code not in self.routes:
            self.stmts["std_trips"] = False
            return
        self.std_trips[self.cur_std_trip_id] = (code, c_atoi(a["tempo"]))

    def std_trip_stop(self, attrs):
        """StdFmt: one stop of the current standard trip."""
        if not self.flags["in_routes"]:
            self.fail()
            return
        if self.failed or not self.stmts.get("std_trip_times") or self.cur_std_trip_id < 0:
            return
        a = collect(attrs, ("sub", "code", "metri", "arriva", "parte",
                            "primaria", "facolt", "nonferma"))
        if a is None:
            self.fail()
            self.stmts["std_trip_times"] = False
            return
        key = (self.cur_std_trip_id, c_atoi(a["sub"]))
        metri = c_atof(a["metri"])
        if key in self.std_times or self.cur_std_trip_id not in self.std_trips \
                or a["code"] not in self.stops or math.isnan(metri):
            self.stmts["std_trip_times"] = False
            return
        self.std_times[key] = {
            "sub": key[1], "code": a["code"], "metri": metri,
            "arriva": c_atoi(a["arriva"]), "parte": c_atoi(a["parte"]),
            "primaria": yes(a["primaria"]), "facolt": yes(a["facolt"]),
            "nonferma": yes(a["nonferma"]),
        }

    def std_trip_end(self):
        """CorsaStd end."""
        self.cur_std_trip_id = -1

    def route_end(self):
        """Itn end: releases the current route."""
        if self.level == 1:
            if self.cur_route is None:
                self.fail()
                self.stmt_main = None
            else:
                self.cur_route = None
        else:
            if self.cur_route_code is None:
                self.fail()
                self.stmt_main = None
                self.stmts["route_sections"] = False
            else:
                self.cur_route_code = None

    # -- the lot ------------------------------------------------------------

    LADDER = ("body_id", "line_code", "company_line_code", "operator_id",
              "subcontractor_id", "trip_id")

    def reset_below(self, field, keep_own):
        """Resets the ladder fields below field (and field itself unless kept)."""
        i = self.LADDER.index(field)
        for f in self.LADDER[i if not keep_own else i + 1:]:
            self.lot[f] = None if f in ("line_code", "company_line_code") else -1

    def lot_begin(self, attrs):
        """Lotto start: the header's lot, a new ladder, trip numbers from 1."""
        if self.failed:
            return
        if not self.in_root:
            self.fail()
            return
        a = collect(attrs, ("code", "name"))
        if a is None:
            self.fail()
            return
        for h in self.header:
            h["id_lotto"] = c_atoi(a["code"])
        self.lot = {f: None for f in self.LADDER}
        self.reset_below("body_id", False)
        self.next_safe_id = 1
        if not self.begin():
            return
        self.stmt_main = "trips"
        for k in LOT_STATEMENTS:
            self.stmts[k] = True

    def lot_end(self):
        """Lotto end."""
        if self.failed:
            return
        self.stmt_main = None
        for k in LOT_STATEMENTS:
            self.stmts[k] = False
        self.commit()
        if not self.failed:
            self.lot = None

    def ladder_begin(self, field, attrs):
        """Ente, Gestore, Subappalto: a code for the rows below, no row."""
        if self.failed or self.lot is None:
            return
        a = collect(attrs, ("code", "name"))
        if a is None:
            self.fail()
            return
        self.lot[field] = c_atoi(a["code"])
        self.reset_below(field, True)

    def ladder_end(self, field):
        """End of an enclosing lot element: its field and those below reset."""
        if self.lot is not None:
            self.reset_below(field, False)

    def line_begin(self, attrs):
        """Linea: one standard line of the current public body."""
        if self.failed or self.lot is None or not self.stmts.get("std_lines"):
            return
        a = collect(attrs, ("sigla", "name", "denom"))
        if a is None:
            self.fail()
            return
        self.lot["line_code"] = a["sigla"]
        self.reset_below("line_code", True)
        key = (a["sigla"], self.lot["body_id"])
        if key in self.std_lines or self.lot["body_id"] == -1:
            self.stmts["std_lines"] = False
            return
        self.std_lines.add(key)

    def company_line_begin(self, attrs):
        """AzLinea: one company line of the current standard line."""
        if self.failed or self.lot is None or not self.stmts.get("company_lines"):
            return
        a = collect(attrs, ("sigla",))
        if a is None:
            self.fail()
            return
        if self.lot["line_code"] is None:
            raise Unfollowed("AzLinea without a current Linea")
        self.lot["company_line_code"] = a["sigla"]
        self.reset_below("company_line_code", True)
        parent = (self.lot["line_code"], self.lot["body_id"])
        if a["sigla"] in self.company_lines or parent not in self.std_lines:
            self.stmts["company_lines"] = False
            return
        self.company_lines[a["sigla"]] = parent

    def trip_begin(self, attrs):
        """Corsa: one trip, numbered in document order."""
        if self.failed or self.lot is None or not self.main_is("trips"):
            return
        a = collect(attrs, ("id", "v", "code", "idStd", "parte", "enteCode", "enteName"))
        if a is None or len(a["parte"]) != 5:
            self.fail()
            return
        if self.lot["company_line_code"] is None:
            raise Unfollowed("Corsa without a current AzLinea")
        departure = wrap32(c_atoi(a["parte"][0:2]) * 60 + c_atoi(a["parte"][3:]))
        self.lot["trip_id"] = c_atoi(a["id"])
        row = {
            "id_corsa": self.lot["trip_id"], "codice": a["code"] or None,
            "linea": self.lot["company_line_code"], "verso": a["v"],
            "id_std": c_atoi(a["idStd"]), "partenza": departure,
            "gestione": self.lot["operator_id"], "subappalto": self.lot["subcontractor_id"],
            "ente": c_atoi(a["enteCode"]), "safe_id": self.next_safe_id,
        }
        self.next_safe_id += 1
        if row["id_corsa"] in self.trips or row["linea"] not in self.company_lines \
                or row["id_std"] not in self.std_trips \
                or row["gestione"] == -1 or row["subappalto"] == -1:
            self.stmt_main = None
            return
        self.trips[row["id_corsa"]] = row

    def period(self, attrs):
        """Periodo: one validity period of the current trip."""
        if self.failed or self.lot is None or not self.stmts.get("periods"):
            return
        a = collect(attrs, ("inizio", "fine", "code", "excl"))
        if a is None:
            self.fail()
            return
        row = {"id_corsa": self.lot["trip_id"], "inizio": xml_date_to_iso(a["inizio"]),
               "fine": xml_date_to_iso(a["fine"]), "cadenza": a["code"], "excl": yes(a["excl"])}
        key = (row["id_corsa"], row["inizio"], row["fine"], row["cadenza"])
        if key in self.periods or row["id_corsa"] not in self.trips \
                or row["cadenza"] not in self.cadences:
            self.stmts["periods"] = False
            return
        self.periods[key] = row

    # -- dispatch -----------------------------------------------------------

    def on_start(self, name, attrs):
        """Start tag: the handler of the element, names without case."""
        n = ascii_lower(name)
        if n == "orxxml":
            self.root(attrs)
        elif self.failed:
            return
        elif n in SECTIONS:
            flag, _, kind = SECTIONS[n]
            self.section_begin(flag, (kind,))
        elif n in ITEM_SECTION:
            self.flat_item(n, attrs)
        elif n == "tratte":
            self.sections_begin()
        elif n == "trt":
            self.section(attrs)
        elif n == "geom":
            self.geometry_begin(attrs)
        elif n == "pt":
            self.geometry_point(attrs)
        elif n == "percorsi":
            self.routes_begin()
        elif n == "itn":
            self.route_begin(attrs)
        elif n == "itntrt":
            self.route_section(attrs)
        elif n == "corsastd":
            self.std_trip_begin(attrs)
        elif n == "stdfmt":
            self.std_trip_stop(attrs)
        elif n == "lotto":
            self.lot_begin(attrs)
        elif n == "ente":
            self.ladder_begin("body_id", attrs)
        elif n == "linea":
            self.line_begin(attrs)
        elif n == "azlinea":
            self.company_line_begin(attrs)
        elif n == "gestore":
            self.ladder_begin("operator_id", attrs)
        elif n == "subappalto":
            self.ladder_begin("subcontractor_id", attrs)
        elif n == "corsa":
            self.trip_begin(attrs)
        elif n == "periodo":
            self.period(attrs)

    def on_end(self, name):
        """End tag: the handler of the element, names without case."""
        n = ascii_lower(name)
        if n in SECTIONS:
            self.section_end(SECTIONS[n][0], ())
        elif n == "tratte":
            self.sections_end()
        elif n == "geom":
            self.geometry_end()
        elif n == "percorsi":
            self.routes_end()
        elif n == "itn":
            self.route_end()
        elif n == "corsastd":
            self.std_trip_end()
        elif n == "lotto":
            self.lot_end()
        elif n == "ente":
            self.ladder_end("body_id")
        elif n == "linea":
            self.ladder_end("line_code")
        elif n == "azlinea":
            self.ladder_end("company_line_code")
        elif n == "gestore":
            self.ladder_end("operator_id")
        elif n == "subappalto":
            self.ladder_end("subcontractor_id")
        elif n == "corsa":
            self.ladder_end("trip_id")


# The encodings Expat reads by itself; the converter installs no handler for
# others, while Python's Expat binding would read any single-byte codec.
EXPAT_ENCODINGS = ("utf-8", "utf-16", "iso-8859-1", "us-ascii")


def check_encoding(version, encoding, standalone):
    """Refuses a declared encoding that the converter's parser does not know."""
    if encoding is not None and encoding.lower() not in EXPAT_ENCODINGS:
        raise LoadFailed("unknown encoding")


def load(path):
    """Reads the document through Expat, tag by tag, into a Loader."""
    loader = Loader()
    parser = xml.parsers.expat.ParserCreate()
    parser.ordered_attributes = True
    parser.XmlDeclHandler = check_encoding
    parser.StartElementHandler = loader.on_start
    parser.EndElementHandler = loader.on_end
    with open(path, "rb") as f:
        try:
            parser.ParseFile(f)
        except xml.parsers.expat.ExpatError as e:
            raise LoadFailed("%s" % e)
    if loader.failed:
        raise LoadFailed("invalid XML")
    return loader


# ---------------------------------------------------------------------------
# The seven files
# ---------------------------------------------------------------------------

CRLF = b"\r\n"


def proto_records(db):
    """QV_PROTO.TXT: the communication header."""
    for h in db.header:
        yield (f_int(h["id_azienda"], 4) + f_date(h["data_ricezione"])
               + f_int(h["nro_protocollo"], 6) + f_date(h["data_inizio"])
               + f_date(h["data_fine"]) + f_text(h["mittente"], 40) + CRLF)


def cadence_records(db):
    """QV_CADEN.TXT: the cadences."""
    for h in db.header:
        for code, name in db.cadences.items():
            yield f_int(h["id_azienda"], 4) + f_text(code, 10) + f_text(name, 60) + CRLF


def calendar_records(db):
    """QV_CALEN.TXT: the calendar dates, note before cadence."""
    for h in db.header:
        for (data, code), note in db.calendar.items():
            yield (f_int(h["id_azienda"], 4) + f_date(data) + f_text(note, 20)
                   + f_text(code, 10) + CRLF)


def trips_in_order(db):
    """Trips by safe_id; equal numbers (several lots) in insertion order."""
    return sorted(db.trips.values(), key=lambda t: t["safe_id"])


def direction(verso):
    """The first byte of the direction in one column; a blank if that byte
    begins a character of more than one byte, which would be cut."""
    return f_text(verso[:1] if verso[:1] < b"\x80" else b"", 1)


def header_records(db):
    """QV_HDORA.TXT: one record per trip with its route and duration."""
    for h in db.header:
        for t in trips_in_order(db):
            route_code, tempo = db.std_trips[t["id_std"]]
            route_name, metri = db.routes[route_code]
            yield (f_int(h["id_azienda"], 4) + f_int(t["safe_id"], 6)
                   + f_text(t["codice"], 20) + b" " * 10 + f_int(t["ente"], 4) + b"0000"
                   + f_real(metri) + f_int(tempo, 4) + f_real(metri) + f_int(tempo, 4)
                   + f_text(t["linea"], 10) + direction(t["verso"])
                   + f_text(route_code, 20) + b"000000" + f_text(route_name, 120) + CRLF)


def code_records(db):
    """QV_EXTCOD.TXT: lot and companies of every trip."""
    for h in db.header:
        for t in trips_in_order(db):
            yield (f_int(h["id_azienda"], 4) + f_int(t["safe_id"], 6) + f_int(h["id_lotto"], 4)
                   + f_int(t["gestione"], 4) + f_int(t["subappalto"], 4) + CRLF)


def period_records(db):
    """QV_PERIOD.TXT: the periods by trip number and start date."""
    rows = sorted(db.periods.values(),
                  key=lambda p: (db.trips[p["id_corsa"]]["safe_id"], p["inizio"]))
    for h in db.header:
        for p in rows:
            yield (f_int(h["id_azienda"], 4) + f_int(db.trips[p["id_corsa"]]["safe_id"], 6)
                   + f_text(p["cadenza"], 10) + f_date(p["inizio"]) + f_date(p["fine"])
                   + f_flag(p["excl"]) + CRLF)


def stop_time_records(db):
    """QV_DTORA.TXT: every stop of every trip, by trip number and sub."""
    by_std = {}
    for (std, sub), row in db.std_times.items():
        by_std.setdefault(std, []).append(row)
    # Sorted on both keys at once: trips that share a number (several lots)
    # interleave by sub, as the query's ORDER BY puts them.
    rows = sorted(((t, r) for t in trips_in_order(db) for r in by_std.get(t["id_std"], ())),
                  key=lambda tr: (tr[0]["safe_id"], tr[1]["sub"]))
    for h in db.header:
        for t, r in rows:
            name, ubic = db.stops[r["code"]]
            yield (f_int(h["id_azienda"], 4) + f_int(t["safe_id"], 6) + f_int(r["sub"], 4)
                   + f_text(r["code"], 10) + b"0" * 16 + f_text(name, 40) + f_text(ubic, 40)
                   + f_real(r["metri"]) + f_clock(wrap32(r["arriva"] + t["partenza"]))
                   + f_clock(wrap32(r["parte"] + t["partenza"]))
                   + f_flag(r["primaria"]) + f_flag(r["facolt"]) + f_flag(r["nonferma"])
                   + CRLF)


FILES = (
    ("QV_PROTO.TXT", proto_records),
    ("QV_CADEN.TXT", cadence_records),
    ("QV_CALEN.TXT", calendar_records),
    ("QV_HDORA.TXT", header_records),
    ("QV_EXTCOD.TXT", code_records),
    ("QV_PERIOD.TXT", period_records),
    ("QV_DTORA.TXT", stop_time_records),
)


def main(argv):
    """Works out the seven files of one document."""
    if len(argv) != 3:
        sys.stderr.write("usage: orxtxt_expected.py DOCUMENT.xml OUTPUT_DIR\n")
        return 1
    try:
        db = load(argv[1])
    except LoadFailed as e:
        sys.stderr.write("the document does not load (%s): no text files\n" % e)
        return 2
    except Unfollowed as e:
        sys.stderr.write("not followed: %s\n" % e)
        return 3
    os.makedirs(argv[2], exist_ok=True)
    for name, records in FILES:
        with open(os.path.join(argv[2], name), "wb") as out:
            for rec in records(db):
                out.write(rec)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
