#!/usr/bin/env python3
"""Build the two OrxXml example documents of the fictional Valdora network.

One network model (stops, sales points, cadences, a year of calendar,
sections with street geometry, routes, standard trips and one service lot)
is written twice:

  valdora-level2.xml  level "2.0": sections (Tratte) with their lines,
                      routes as ordered lists of sections (ItnTrt)
  valdora-level1.xml  level "1.0": no Tratte, every route (Itn) carries its
                      own line (Geom) before its standard trips

Coordinates are Monte Mario / Italy zone 1 (EPSG:3003) metres.  The first
Pt of every Geom is absolute, every later Pt is the offset from the previous
point.

Usage:
  python3 make_examples.py            write both documents, then check them
  python3 make_examples.py --check    check the documents already on disk
                                      (and that regenerating gives the same
                                      bytes)

Standard library only; the output is byte-for-byte deterministic.
"""

import datetime
import hashlib
import math
import os
import re
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_LEVEL2 = os.path.join(HERE, "valdora-level2.xml")
OUT_LEVEL1 = os.path.join(HERE, "valdora-level1.xml")

# Bounding box of the town (metres, EPSG:3003).
BOX_X = (1515000.0, 1530000.0)
BOX_Y = (5030000.0, 5045000.0)

YEAR = 2026

# East of this line (cm) the roads are country roads without corners.
TOWN_EDGE_X = 152430000

# ---------------------------------------------------------------------------
# Network model
# ---------------------------------------------------------------------------

# Header of the communication.
HEADER = {
    "azienda": "42",
    "data": "15/12/2025",
    "inizio": "01/01/2026",
    "fine": "31/12/2026",
    "agente": "Ufficio Movimento Autolinee Valdoresi",
    "tipo": "ORARIO",
    "nro": "4127",
}

# Stops: code, name, location (may be empty), x, y.  Coordinates in metres
# with two decimals, stored as integer centimetres to keep the arithmetic
# exact.
STOPS = [
    ("VD001", "Stazione FS", "Piazzale della Stazione", "1521310.45", "5036795.20"),
    ("VD002", "Via Cavour - Poste", "Via Cavour 18", "1521655.80", "5036930.60"),
    ("VD003", "Piazza Garibaldi", "Piazza Garibaldi, lato portici", "1522010.25", "5037255.90"),
    ("VD004", "Piazza della Libertà", "Piazza della Libertà, fronte Duomo", "1522405.70", "5037610.15"),
    ("VD005", "Via Niccolò Tommaseo", "Via Niccolò Tommaseo 21", "1522760.30", "5037905.40"),
    ("VD006", "Via Sant'Agostino", "Chiesa di Sant'Agostino", "1523120.85", "5038240.70"),
    ("VD007", "Scuola Media \"Dante Alighieri\"", "Via della Pace 2", "1523455.10", "5038560.25"),
    ("VD008", "Viale della Repubblica", "Viale della Repubblica 140", "1523790.55", "5038850.90"),
    ("VD009", "Quartiere Città Giardino", "Via dei Tigli", "1524330.95", "5039285.60"),
    ("VD010", "Ospedale San Gerardo", "Ingresso principale, Via Pergolesi", "1524615.20", "5039510.35"),
    ("VD011", "Porta Nuova", "Corso Vittorio Emanuele II", "1522980.60", "5037540.80"),
    ("VD012", "Cimitero Comunale", "Viale dei Cipressi", "1523650.25", "5037420.10"),
    ("VD013", "Bivio Ca' Bianca", "SP 27 km 2,1", "1524520.70", "5037610.45"),
    ("VD014", "Mulino Vecchio", "", "1525380.15", "5037890.30"),
    ("VD015", "San Martino Alto", "Piazza della Chiesa", "1526150.90", "5038310.65"),
    ("VD016", "Ponte sul Tòrre", "SP 27 km 5,0", "1526980.35", "5038120.20"),
    ("VD017", "Località Pontè - Chiesa", "Via Roma 3", "1527720.80", "5038255.75"),
    ("VD018", "Località Pontè - Capolinea", "Piazzale del Mercato", "1528290.45", "5038190.05"),
    ("VD019", "Cavalcavia Ferroviario", "Via Guglielmo Marconi", "1521520.30", "5036310.55"),
    ("VD020", "Via Enrico Fermi", "Via Enrico Fermi 55", "1521890.75", "5035760.20"),
    ("VD021", "Centro Commerciale Valdora", "Parcheggio nord", "1522310.40", "5035280.85"),
    ("VD022", "Z.I. Sant'Anna Nord", "Via dell'Artigianato", "1522640.15", "5034830.30"),
    ("VD023", "Sant'Anna - Piazzale Aziende", "Via della Meccanica", "1522905.60", "5034450.95"),
    ("VD024", "Sant'Anna - Capolinea", "Largo Sant'Anna", "1523180.25", "5034115.40"),
    ("VD025", "Quartiere San Rocco", "Piazza San Rocco", "1519360.80", "5038420.65"),
    ("VD026", "Via Giosuè Carducci", "Via Giosuè Carducci 77", "1520180.35", "5038310.20"),
    ("VD027", "Giardini Pubblici", "Ingresso Via Leopardi", "1520960.90", "5038105.75"),
    ("VD028", "Via Ugo Foscolo", "Via Ugo Foscolo 12", "1521780.45", "5037980.10"),
    ("VD029", "Liceo \"Niccolò Tommaseo\"", "Via dei Licei 1", "1522650.20", "5038390.55"),
    ("VD030", "Stadio Comunale", "", "1524080.40", "5039050.15"),
    ("VD031", "Via Giuseppe Mazzini", "Via Mazzini 4", "1521540.10", "5036990.35"),
    ("VD032", "Deposito Autolinee", "Via dei Trasporti 9", "1520650.10", "5036420.40"),
]

# Stops where the standard trips mark a primary stop (terminals and hubs).
PRIMARY_STOPS = {"VD001", "VD004", "VD010", "VD018", "VD024", "VD025", "VD029", "VD005"}
# Request stops on the extra-urban road (fermata facoltativa).
REQUEST_STOPS = {"VD013", "VD014", "VD016"}

# Sales points: code, name, company name, location, closing day, x, y.
SALES_POINTS = [
    ("RIV01", "Biglietteria Autolinee", "Autolinee Valdoresi S.p.A.", "Piazzale della Stazione", "Domenica", "1521295.10", "5036820.55"),
    ("RIV02", "Edicola Piazza della Libertà", "Edicola Martinelli s.n.c.", "Piazza della Libertà 7", "Lunedì pomeriggio", "1522420.35", "5037632.80"),
    ("RIV03", "Tabaccheria Sant'Anna", "Tabacchi Riva di Lucà Rosa", "Largo Sant'Anna 2", "", "1523171.90", "5034130.05"),
    ("RIV04", "Bar dell'Ospedale", "", "Via Pergolesi 11", "Sabato e domenica", "1524601.75", "5039532.40"),
    ("RIV05", "Cartoleria Pontè", "Cartoleria Ferrè & C.", "", "", "1528275.20", "5038204.60"),
]

# Cadences: code, name.
CADENCES = [
    ("FER5", "Feriale lunedì-venerdì"),
    ("SAB", "Sabato"),
    ("FEST", "Festivo"),
    ("SCO", "Scolastico"),
]

# Public holidays of the year, with the note written in the calendar.
HOLIDAYS = {
    (1, 1): "Capodanno",
    (1, 6): "Epifania",
    (4, 5): "Pasqua",
    (4, 6): "Lunedì dell'Angelo",
    (4, 25): "Liberazione",
    (5, 1): "Festa del Lavoro",
    (6, 2): "Festa Repubblica",
    (6, 6): "San Gerardo patrono",
    (8, 15): "Ferragosto",
    (11, 1): "Ognissanti",
    (12, 8): "Immacolata",
    (12, 25): "Natale",
    (12, 26): "Santo Stefano",
}

# Notes on working days.
WORKDAY_NOTES = {
    (8, 14): "Prefestivo",
    (12, 24): "Vigilia di Natale",
    (12, 31): "San Silvestro",
}

# School year: lesson days are Monday to Saturday inside these ranges,
# except public holidays and the breaks below.
SCHOOL_TERMS = [((1, 7), (6, 8)), ((9, 14), (12, 22))]
SCHOOL_BREAKS = [((2, 16), (2, 17)), ((4, 2), (4, 7)), ((11, 2), (11, 2)), ((12, 7), (12, 7))]
SCHOOL_NOTES = {
    (1, 7): "Rientro",
    (4, 8): "Rientro",
    (6, 8): "Fine lezioni",
    (9, 14): "Inizio lezioni",
    (12, 22): "Ultimo giorno",
}

# Routes.  Each has a code, a name, the company line it belongs to, the
# direction, the stop sequence, its standard trip variants (label, speed in
# metres per minute, dwell minutes at primary stops, stops not served) and
# its trips (variant index, departure, period profile, options).
ROUTES = [
    {
        "code": "VD-L1-A",
        "name": "Linea 1 Stazione FS - Ospedale San Gerardo (andata)",
        "line": "1", "v": "A",
        "stops": ["VD001", "VD002", "VD003", "VD004", "VD005", "VD006", "VD007",
                  "VD008", "VD030", "VD009", "VD010"],
        "variants": [("punta", 240, 1, ()), ("morbida", 300, 1, ()), ("festiva", 360, 0, ())],
        "trips": [
            (0, "06:30", "FER_SAB"), (0, "07:15", "FER_SAB_NOAUG"), (0, "08:00", "FER"),
            (1, "09:30", "FER_SAB"), (1, "11:00", "FER_SAB"), (1, "12:30", "FER_NOXMAS"),
            (1, "14:00", "FER"), (0, "17:30", "FER_NOAUG"),
            (2, "09:00", "FEST"), (2, "15:00", "FEST_NOXMAS"),
        ],
    },
    {
        "code": "VD-L1-R",
        "name": "Linea 1 Ospedale San Gerardo - Stazione FS (ritorno)",
        "line": "1", "v": "R",
        "stops": ["VD010", "VD009", "VD030", "VD008", "VD007", "VD006", "VD005",
                  "VD004", "VD003", "VD031", "VD001"],
        "variants": [("punta", 240, 1, ()), ("morbida", 300, 1, ()), ("festiva", 360, 0, ())],
        "trips": [
            (0, "07:00", "FER_SAB"), (0, "07:45", "FER_SAB_NOAUG"), (0, "08:30", "FER"),
            (1, "10:15", "FER_SAB"), (1, "11:45", "FER_SAB"), (1, "13:15", "FER_NOXMAS"),
            (1, "14:45", "FER"), (0, "18:15", "FER_NOAUG"),
            (2, "09:45", "FEST", {"nocode": True}), (2, "15:45", "FEST_NOXMAS"),
        ],
    },
    {
        "code": "VD-L1-A-BIS",
        "name": "Linea 1 limitata Stazione FS - Piazza della Libertà",
        "line": "1", "v": "A",
        "stops": ["VD001", "VD002", "VD003", "VD004"],
        "variants": [("serale", 330, 0, ()), ("notturna", 400, 0, ())],
        "trips": [
            (0, "19:45", "FER_SAB"), (0, "20:30", "FER_SAB"), (1, "23:40", "SAB", {"nocode": True}),
        ],
    },
    {
        "code": "VD-E27-A",
        "name": "Linea E27 Valdora Piazza della Libertà - Località Pontè",
        "line": "E27", "v": "A",
        "stops": ["VD004", "VD011", "VD012", "VD013", "VD014", "VD015", "VD016",
                  "VD017", "VD018"],
        "variants": [("tutte le fermate", 420, 1, ()), ("diretta", 520, 0, ("VD012", "VD014"))],
        "trips": [
            (0, "06:40", "FER_SAB"), (0, "13:10", "SCO_EARLY"), (0, "14:30", "FER_SAB"),
            (1, "18:05", "FER_NOAUG"), (0, "10:00", "FEST"),
        ],
    },
    {
        "code": "VD-E27-R",
        "name": "Linea E27 Località Pontè - Valdora Piazza della Libertà",
        "line": "E27", "v": "R",
        "stops": ["VD018", "VD017", "VD016", "VD015", "VD014", "VD013", "VD012",
                  "VD011", "VD004"],
        "variants": [("tutte le fermate", 420, 1, ()), ("diretta", 520, 0, ("VD014", "VD012"))],
        "trips": [
            (1, "07:05", "SCO"), (0, "07:35", "FER_SAB_NOAUG"), (0, "09:20", "FER_SAB"),
            (0, "15:20", "FER"), (0, "19:00", "FER_NOXMAS"), (0, "11:00", "FEST"),
        ],
    },
    {
        "code": "VD-L3-A",
        "name": "Linea 3 Stazione FS - Zona Industriale Sant'Anna",
        "line": "3", "v": "A",
        "stops": ["VD001", "VD019", "VD020", "VD021", "VD022", "VD023", "VD024"],
        "variants": [("ordinaria", 320, 1, ()), ("cambio turno", 380, 0, ("VD021",))],
        "trips": [
            (1, "05:35", "FER_SAB", {"sub": 118}), (0, "07:40", "FER_NOAUG"),
            (1, "13:35", "FER", {"sub": 118}), (0, "17:10", "FER_NOAUG"),
            (1, "21:35", "FER", {"sub": 118}),
        ],
    },
    {
        "code": "VD-L3-R",
        "name": "Linea 3 Zona Industriale Sant'Anna - Stazione FS",
        "line": "3", "v": "R",
        "stops": ["VD024", "VD023", "VD022", "VD021", "VD020", "VD019", "VD001"],
        "variants": [("ordinaria", 320, 1, ()), ("cambio turno", 380, 0, ("VD021",))],
        "trips": [
            (1, "06:15", "FER", {"sub": 118}), (0, "08:20", "FER_NOAUG"),
            (1, "14:15", "FER_SAB", {"sub": 118}), (0, "17:45", "FER_NOAUG"),
            (1, "22:15", "FER", {"sub": 118}),
        ],
    },
    {
        "code": "VD-L4S-A",
        "name": "Linea 4 scolastica Quartiere San Rocco - Liceo Tommaseo",
        "line": "4S", "v": "A",
        "stops": ["VD025", "VD026", "VD027", "VD028", "VD005", "VD029"],
        "variants": [("scolastica", 230, 1, ()), ("pomeridiana", 280, 0, ())],
        "trips": [
            (0, "07:25", "SCO"), (0, "07:50", "SCO_EARLY"), (1, "07:35", "FER_TERMS"),
        ],
    },
    {
        "code": "VD-L4S-R",
        "name": "Linea 4 scolastica Liceo Tommaseo - Quartiere San Rocco",
        "line": "4S", "v": "R",
        "stops": ["VD029", "VD005", "VD028", "VD027", "VD026", "VD025"],
        "variants": [("scolastica", 230, 1, ()), ("pomeridiana", 280, 0, ())],
        "trips": [
            (0, "12:15", "SCO_EARLY"), (0, "13:20", "SCO"), (1, "14:10", "FER_TERMS"),
        ],
    },
]

# Period profiles: lists of (inizio, fine, cadence, excl).
FULL = ("01/01/2026", "31/12/2026")
PROFILES = {
    "FER": [(FULL, "FER5", "N")],
    "FER_SAB": [(FULL, "FER5", "N"), (FULL, "SAB", "N")],
    "FER_NOAUG": [(FULL, "FER5", "N"), (("03/08/2026", "28/08/2026"), "FER5", "S")],
    "FER_SAB_NOAUG": [(FULL, "FER5", "N"), (FULL, "SAB", "N"),
                      (("03/08/2026", "28/08/2026"), "FER5", "S")],
    "FER_NOXMAS": [(FULL, "FER5", "N"), (("24/12/2026", "31/12/2026"), "FER5", "S")],
    "FER_TERMS": [(("07/01/2026", "08/06/2026"), "FER5", "N"),
                  (("14/09/2026", "22/12/2026"), "FER5", "N")],
    "SAB": [(FULL, "SAB", "N")],
    "FEST": [(FULL, "FEST", "N")],
    "FEST_NOXMAS": [(FULL, "FEST", "N"), (("25/12/2026", "26/12/2026"), "FEST", "S")],
    "SCO": [(FULL, "SCO", "N")],
    "SCO_EARLY": [(FULL, "SCO", "N"), (("01/06/2026", "08/06/2026"), "SCO", "S")],
}

# The service lot.  Each Subappalto lists the routes whose trips it holds;
# a trip goes to the Subappalto whose code matches its "sub" option (0 by
# default).  "fund" is the public body paying for the trips (enteCode).
LOT = {
    "code": "3",
    "name": "Lotto 3 - Valdora e Valle del Tòrre",
    "enti": [
        {
            "code": 57, "name": "Comune di Valdora",
            "lines": [
                {"sigla": "1", "name": "Linea 1", "denom": "Stazione FS - Ospedale San Gerardo",
                 "az": [{"sigla": "VD01", "gestori": [
                     {"code": 42, "name": "Autolinee Valdoresi S.p.A.", "subs": [
                         {"code": 0, "name": "Nessun subaffidamento",
                          "routes": ["VD-L1-A", "VD-L1-R", "VD-L1-A-BIS"], "fund": 57}]}]}]},
                {"sigla": "3", "name": "Linea 3", "denom": "Stazione FS - Zona Industriale Sant'Anna",
                 "az": [{"sigla": "VD03", "gestori": [
                     {"code": 42, "name": "Autolinee Valdoresi S.p.A.", "subs": [
                         {"code": 0, "name": "Nessun subaffidamento",
                          "routes": ["VD-L3-A", "VD-L3-R"], "fund": 57},
                         {"code": 118, "name": "Cooperativa Trasporti Pontè",
                          "routes": ["VD-L3-A", "VD-L3-R"], "fund": 57}]}]}]},
                {"sigla": "4S", "name": "Linea 4 scolastica", "denom": "Quartiere San Rocco - Liceo \"Niccolò Tommaseo\"",
                 "az": [{"sigla": "VD04S", "gestori": [
                     {"code": 42, "name": "Autolinee Valdoresi S.p.A.", "subs": [
                         {"code": 0, "name": "Nessun subaffidamento",
                          "routes": ["VD-L4S-A", "VD-L4S-R"], "fund": 112}]}]}]},
            ],
        },
        {
            "code": 112, "name": "Provincia di Valdora",
            "lines": [
                {"sigla": "E27", "name": "Linea E27", "denom": "Valdora - San Martino Alto - Località Pontè",
                 "az": [{"sigla": "VD27", "gestori": [
                     {"code": 87, "name": "Consorzio Trasporti Valdoresi s.c.a r.l.", "subs": [
                         {"code": 0, "name": "Nessun subaffidamento",
                          "routes": ["VD-E27-A", "VD-E27-R"], "fund": 112}]}]}]},
            ],
        },
    ],
}

# Pairs (from, to) whose way back runs along other streets (one-way
# streets in the centre): their reverse section gets its own line instead
# of the forward line walked backwards.
ONE_WAY = {("VD003", "VD004"), ("VD004", "VD005"), ("VD001", "VD002")}

# ---------------------------------------------------------------------------
# Helpers
# ---------------------------------------------------------------------------


def cents(text):
    """'1521310.45' -> 152131045 (exact integer centimetres)."""
    neg = text.startswith("-")
    if neg:
        text = text[1:]
    whole, _, frac = text.partition(".")
    value = int(whole) * 100 + int((frac + "00")[:2])
    return -value if neg else value


def snap(c):
    """Centimetres to the nearest multiple of 25: such coordinates, and every
    sum of their offsets, are exact binary fractions, so a section decoded
    from offsets ends exactly where the next one begins."""
    return 25 * int(round(c / 25.0))


def fmt_abs(c):
    """Absolute coordinate: always two decimals."""
    sign = "-" if c < 0 else ""
    c = abs(c)
    return "%s%d.%02d" % (sign, c // 100, c % 100)


def fmt_off(c):
    """Offset: shortest form with up to two decimals ('12.5', '-3', '0.45')."""
    sign = "-" if c < 0 else ""
    c = abs(c)
    whole, frac = c // 100, c % 100
    if frac == 0:
        return "%s%d" % (sign, whole)
    if frac % 10 == 0:
        return "%s%d.%d" % (sign, whole, frac // 10)
    return "%s%d.%02d" % (sign, whole, frac)


def hash_ints(key, n):
    """n deterministic integers in 0..65535 derived from a text key."""
    digest = hashlib.sha256(key.encode("utf-8")).digest()
    while len(digest) < 2 * n:
        digest += hashlib.sha256(digest).digest()
    return [digest[2 * i] * 256 + digest[2 * i + 1] for i in range(n)]


def unit(h):
    """0..65535 -> [-1, 1)."""
    return h / 32768.0 - 1.0


def polyline_length_cm(points):
    total = 0.0
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        total += math.sqrt(float(x1 - x0) ** 2 + float(y1 - y0) ** 2)
    return total


def esc(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def element(indent, name, attrs, close=True):
    parts = ["%s<%s" % ("  " * indent, name)]
    for key, value in attrs:
        parts.append(' %s="%s"' % (key, esc(str(value))))
    parts.append("/>" if close else ">")
    return "".join(parts)


def parse_date(text):
    day, month, year = text.split("/")
    return datetime.date(int(year), int(month), int(day))


def xml_date(d):
    return "%02d/%02d/%04d" % (d.day, d.month, d.year)


# ---------------------------------------------------------------------------
# Building the model
# ---------------------------------------------------------------------------


def street_path(a, b, key):
    """Intermediate vertices (integer cm) of a street from a to b."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    dist = math.sqrt(float(dx) ** 2 + float(dy) ** 2)  # cm
    h = hash_ints(key, 16)
    pts = []
    urban = ax < TOWN_EDGE_X and bx < TOWN_EDGE_X
    if urban and dist < 90000 and h[0] % 3 == 0:
        # Town street with a corner: along one axis, then the other.
        if h[1] % 2 == 0:
            corner = (ax, by)
        else:
            corner = (bx, ay)
        cx, cy = corner
        f1 = 0.35 + 0.3 * (h[2] / 65535.0)
        f2 = 0.35 + 0.3 * (h[3] / 65535.0)
        p1 = (ax + (cx - ax) * f1 + unit(h[4]) * 150, ay + (cy - ay) * f1 + unit(h[5]) * 150)
        p3 = (cx + (bx - cx) * f2 + unit(h[6]) * 150, cy + (by - cy) * f2 + unit(h[7]) * 150)
        pc = (cx + unit(h[8]) * 200, cy + unit(h[9]) * 200)
        pts = [p1, pc, p3]
    else:
        # Gently bending road: k vertices along the chord, pushed sideways
        # by a parabola with a little noise.
        k = max(2, min(6, int(dist / 18000.0) + 1))
        nx, ny = -dy / dist, dx / dist
        amplitude = dist * (0.03 + 0.07 * (h[1] / 65535.0))
        if h[2] % 2:
            amplitude = -amplitude
        for i in range(1, k + 1):
            t = (i + 0.3 * unit(h[2 + i])) / (k + 1)
            lateral = amplitude * 4.0 * t * (1.0 - t) + unit(h[9 + i]) * dist * 0.01
            pts.append((ax + dx * t + nx * lateral, ay + dy * t + ny * lateral))
    out = []
    prev = a
    for x, y in pts:
        p = (snap(int(round(x))), snap(int(round(y))))
        if p != prev and p != b:
            out.append(p)
            prev = p
    return out


class Model:
    def __init__(self):
        self.stop_xy = {code: (snap(cents(x)), snap(cents(y))) for code, _n, _u, x, y in STOPS}
        self.build_sections()
        self.build_routes()
        self.build_trips()
        self.build_calendar()

    # Sections: one per directed pair of consecutive stops of any route.
    def build_sections(self):
        self.sections = []          # dicts: id, from, to, points, metri
        self.section_of = {}
        pairs = []
        for r in ROUTES:
            for a, b in zip(r["stops"], r["stops"][1:]):
                if (a, b) not in pairs:
                    pairs.append((a, b))
        next_id = 101
        for a, b in pairs:
            if (b, a) in self.section_of and (b, a) not in ONE_WAY:
                back = self.section_of[(b, a)]["points"]
                points = list(reversed(back))
            else:
                inner = street_path(self.stop_xy[a], self.stop_xy[b], "%s>%s" % (a, b))
                points = [self.stop_xy[a]] + inner + [self.stop_xy[b]]
            sec = {"id": next_id, "from": a, "to": b, "points": points,
                   "metri": round(polyline_length_cm(points) / 100.0, 1)}
            next_id += 1
            self.sections.append(sec)
            self.section_of[(a, b)] = sec

    def build_routes(self):
        self.routes = []
        std_id = 1000
        for ri, r in enumerate(ROUTES, start=1):
            secs = [self.section_of[(a, b)] for a, b in zip(r["stops"], r["stops"][1:])]
            line = [secs[0]["points"][0]]
            for s in secs:
                for p in s["points"][1:]:
                    if p != line[-1]:
                        line.append(p)
            metri = round(sum(s["metri"] for s in secs), 1)
            cum = [0.0]
            for s in secs:
                cum.append(round(cum[-1] + s["metri"], 1))
            stds = []
            for vi, (label, speed, dwell, skipped) in enumerate(r["variants"]):
                std_id_v = 1000 + ri * 10 + vi + 1
                times = []
                travelled = 0.0
                dwell_acc = 0
                n = len(r["stops"])
                for i, code in enumerate(r["stops"]):
                    if i == 0:
                        arr = dep = 0
                    else:
                        travelled += secs[i - 1]["metri"] / float(speed)
                        arr = int(round(travelled)) + dwell_acc
                        d = dwell if (code in PRIMARY_STOPS and i < n - 1
                                      and code not in skipped) else 0
                        dep = arr + d
                        dwell_acc += d
                    times.append({
                        "sub": i + 1, "code": code, "metri": cum[i],
                        "arriva": arr, "parte": dep,
                        "primaria": "S" if code in PRIMARY_STOPS else "N",
                        "facolt": "S" if code in REQUEST_STOPS else "N",
                        "nonferma": "S" if code in skipped else "N",
                    })
                stds.append({"id": std_id_v, "label": label, "tempo": times[-1]["arriva"],
                             "times": times})
            self.routes.append({"code": r["code"], "name": r["name"], "line": r["line"],
                                "v": r["v"], "stops": r["stops"], "sections": secs,
                                "line_points": line, "metri": metri, "stds": stds,
                                "index": ri})
        self.route_by_code = {r["code"]: r for r in self.routes}

    def build_trips(self):
        # Every trip gets its id from its route and its position there.
        self.trips_by_route = {}
        for r, plan in zip(self.routes, ROUTES):
            trips = []
            for ti, t in enumerate(plan["trips"], start=1):
                vi, dep, profile = t[0], t[1], t[2]
                opts = t[3] if len(t) > 3 else {}
                std = r["stds"][vi]
                code = "" if opts.get("nocode") else "%s%s%s" % (r["line"], r["v"], dep.replace(":", ""))
                if r["code"].endswith("-BIS") and code:
                    code = "%sB%s" % (r["line"], dep.replace(":", ""))
                trips.append({"id": 20000 + r["index"] * 100 + ti, "v": r["v"], "code": code,
                              "idStd": std["id"], "parte": dep, "profile": profile,
                              "sub": opts.get("sub", 0), "route": r["code"]})
            trips.sort(key=lambda x: (x["parte"], x["id"]))
            self.trips_by_route[r["code"]] = trips

    def build_calendar(self):
        day = datetime.date(YEAR, 1, 1)
        end = datetime.date(YEAR, 12, 31)
        school_days = set()
        for (m0, d0), (m1, d1) in SCHOOL_TERMS:
            d = datetime.date(YEAR, m0, d0)
            while d <= datetime.date(YEAR, m1, d1):
                school_days.add(d)
                d += datetime.timedelta(days=1)
        for (m0, d0), (m1, d1) in SCHOOL_BREAKS:
            d = datetime.date(YEAR, m0, d0)
            while d <= datetime.date(YEAR, m1, d1):
                school_days.discard(d)
                d += datetime.timedelta(days=1)
        rows = {c: [] for c, _ in CADENCES}
        while day <= end:
            md = (day.month, day.day)
            wd = day.weekday()  # Monday 0 .. Sunday 6
            holiday = md in HOLIDAYS
            if holiday or wd == 6:
                rows["FEST"].append((day, HOLIDAYS.get(md, "")))
            elif wd == 5:
                rows["SAB"].append((day, WORKDAY_NOTES.get(md, "")))
            else:
                rows["FER5"].append((day, WORKDAY_NOTES.get(md, "")))
            if day in school_days and wd != 6 and not holiday:
                rows["SCO"].append((day, SCHOOL_NOTES.get(md, "")))
            day += datetime.timedelta(days=1)
        self.calendar = rows


# ---------------------------------------------------------------------------
# Writing the documents
# ---------------------------------------------------------------------------


def write_geom(lines, indent, points):
    lines.append(element(indent, "Geom", [("pts", len(points))], close=False))
    prev = None
    for p in points:
        if prev is None:
            lines.append(element(indent + 1, "Pt", [("x", fmt_abs(p[0])), ("y", fmt_abs(p[1]))]))
        else:
            lines.append(element(indent + 1, "Pt", [("x", fmt_off(p[0] - prev[0])),
                                                    ("y", fmt_off(p[1] - prev[1]))]))
        prev = p
    lines.append("  " * indent + "</Geom>")


def render(model, level):
    L = []
    L.append('<?xml version="1.0" encoding="UTF-8"?>')
    root_attrs = [("azienda", HEADER["azienda"]), ("level", "%d.0" % level),
                  ("data", HEADER["data"]), ("inizio", HEADER["inizio"]),
                  ("fine", HEADER["fine"]), ("agente", HEADER["agente"]),
                  ("tipo", HEADER["tipo"]), ("nro", HEADER["nro"])]
    L.append(element(0, "OrxXml", root_attrs, close=False))

    L.append("  <Fermate>")
    for code, name, ubic, x, y in STOPS:
        sx, sy = model.stop_xy[code]
        L.append(element(2, "Fmt", [("code", code), ("name", name), ("ubic", ubic),
                                    ("x", fmt_abs(sx)), ("y", fmt_abs(sy))]))
    L.append("  </Fermate>")

    L.append("  <Rivendite>")
    for code, name, ragsoc, ubic, chiuso, x, y in SALES_POINTS:
        L.append(element(2, "Riv", [("code", code), ("name", name), ("ragsoc", ragsoc),
                                    ("ubic", ubic), ("chiuso", chiuso), ("x", x), ("y", y)]))
    L.append("  </Rivendite>")

    L.append("  <Cadenze>")
    for code, name in CADENCES:
        L.append(element(2, "Cad", [("code", code), ("name", name)]))
    L.append("  </Cadenze>")

    L.append("  <Calendario>")
    for code, _name in CADENCES:
        for day, note in model.calendar[code]:
            L.append(element(2, "Kal", [("data", xml_date(day)), ("code", code), ("note", note)]))
    L.append("  </Calendario>")

    if level == 2:
        L.append("  <Tratte>")
        for s in model.sections:
            L.append(element(2, "Trt", [("id", s["id"]), ("fmIni", s["from"]), ("fmFin", s["to"]),
                                        ("metri", "%.1f" % s["metri"])], close=False))
            write_geom(L, 3, s["points"])
            L.append("    </Trt>")
        L.append("  </Tratte>")

    L.append("  <Percorsi>")
    for r in model.routes:
        L.append(element(2, "Itn", [("code", r["code"]), ("name", r["name"]),
                                    ("metri", "%.1f" % r["metri"])], close=False))
        if level == 2:
            for i, s in enumerate(r["sections"], start=1):
                L.append(element(3, "ItnTrt", [("sub", i), ("idTrt", s["id"]),
                                               ("metri", "%.1f" % s["metri"])]))
        else:
            write_geom(L, 3, r["line_points"])
        for std in r["stds"]:
            L.append(element(3, "CorsaStd", [("id", std["id"]), ("tempo", std["tempo"])],
                             close=False))
            for t in std["times"]:
                L.append(element(4, "StdFmt", [
                    ("sub", t["sub"]), ("code", t["code"]), ("metri", "%.1f" % t["metri"]),
                    ("arriva", t["arriva"]), ("parte", t["parte"]), ("primaria", t["primaria"]),
                    ("facolt", t["facolt"]), ("nonferma", t["nonferma"])]))
            L.append("      </CorsaStd>")
        L.append("    </Itn>")
    L.append("  </Percorsi>")

    L.append(element(1, "Lotto", [("code", LOT["code"]), ("name", LOT["name"])], close=False))
    for ente in LOT["enti"]:
        L.append(element(2, "Ente", [("code", ente["code"]), ("name", ente["name"])], close=False))
        for line in ente["lines"]:
            L.append(element(3, "Linea", [("sigla", line["sigla"]), ("name", line["name"]),
                                          ("denom", line["denom"])], close=False))
            for az in line["az"]:
                L.append(element(4, "AzLinea", [("sigla", az["sigla"])], close=False))
                for g in az["gestori"]:
                    L.append(element(5, "Gestore", [("code", g["code"]), ("name", g["name"])],
                                     close=False))
                    for sub in g["subs"]:
                        L.append(element(6, "Subappalto", [("code", sub["code"]),
                                                           ("name", sub["name"])], close=False))
                        for rcode in sub["routes"]:
                            for t in model.trips_by_route[rcode]:
                                if t["sub"] != sub["code"]:
                                    continue
                                ente_name = next(e["name"] for e in LOT["enti"]
                                                 if e["code"] == sub["fund"])
                                L.append(element(7, "Corsa", [
                                    ("id", t["id"]), ("v", t["v"]), ("code", t["code"]),
                                    ("idStd", t["idStd"]), ("parte", t["parte"]),
                                    ("enteCode", sub["fund"]), ("enteName", ente_name)],
                                    close=False))
                                for (ini, fin), cad, excl in PROFILES[t["profile"]]:
                                    L.append(element(8, "Periodo", [("inizio", ini), ("fine", fin),
                                                                    ("code", cad), ("excl", excl)]))
                                L.append("  " * 7 + "</Corsa>")
                        L.append("  " * 6 + "</Subappalto>")
                    L.append("  " * 5 + "</Gestore>")
                L.append("  " * 4 + "</AzLinea>")
            L.append("      </Linea>")
        L.append("    </Ente>")
    L.append("  </Lotto>")
    L.append("</OrxXml>")
    return ("\n".join(L) + "\n").encode("utf-8")


def generate():
    model = Model()
    return render(model, 2), render(model, 1)


# ---------------------------------------------------------------------------
# Checking the documents (works on the parsed XML, not on the model)
# ---------------------------------------------------------------------------


class CheckError(Exception):
    pass


def need(cond, msg):
    if not cond:
        raise CheckError(msg)


DATE_RE = re.compile(r"^\d{2}/\d{2}/\d{4}$")
TIME_RE = re.compile(r"^([01]\d|2[0-3]):[0-5]\d$")


def check_date(text, what):
    need(len(text.encode("utf-8")) == 10 and DATE_RE.match(text), "%s: bad date %r" % (what, text))
    try:
        return parse_date(text)
    except ValueError:
        raise CheckError("%s: impossible date %r" % (what, text))


def blen(text):
    return len(text.encode("utf-8"))


def in_box(x, y):
    return BOX_X[0] <= x <= BOX_X[1] and BOX_Y[0] <= y <= BOX_Y[1]


def attrs_of(el, names):
    for n in names:
        need(n in el.attrib, "<%s> lacks attribute %s" % (el.tag, n))
    return el.attrib


def decode_geom(geom, what):
    """Decode a Geom (first Pt absolute, later ones offsets); return floats."""
    pts = list(geom)
    need(all(p.tag == "Pt" for p in pts), "%s: Geom with children other than Pt" % what)
    need(int(attrs_of(geom, ["pts"])["pts"]) == len(pts), "%s: pts differs from Pt count" % what)
    need(len(pts) >= 3, "%s: fewer than 3 vertices" % what)
    out = []
    for p in pts:
        a = attrs_of(p, ["x", "y"])
        for key in ("x", "y"):
            need(re.match(r"^-?\d+(\.\d{1,2})?$", a[key]), "%s: bad number %r" % (what, a[key]))
        x, y = float(a["x"]), float(a["y"])
        if out:
            need(not (x == 0.0 and y == 0.0), "%s: zero offset (point would be dropped)" % what)
            x, y = out[-1][0] + x, out[-1][1] + y
        need(in_box(x, y), "%s: decoded point (%.2f, %.2f) outside the town box" % (what, x, y))
        out.append((x, y))
    return out


def near(p, q, tol=0.011):
    return abs(p[0] - q[0]) <= tol and abs(p[1] - q[1]) <= tol


def length(points):
    return sum(math.sqrt((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) for a, b in zip(points, points[1:]))


def check_document(path, expected_level):
    """Verify one document; return (counts, derived figures)."""
    raw = open(path, "rb").read()
    need(raw.startswith(b'<?xml version="1.0" encoding="UTF-8"?>\n'), "%s: bad declaration" % path)
    need(len(raw) < 1500000, "%s: larger than 1.5 MB" % path)
    raw.decode("utf-8")
    root = ET.fromstring(raw)
    counts = {}
    for el in root.iter():
        counts[el.tag] = counts.get(el.tag, 0) + 1

    need(root.tag == "OrxXml", "root is not OrxXml")
    ra = attrs_of(root, ["azienda", "level", "data", "inizio", "fine", "agente", "tipo", "nro"])
    need(ra["level"] == "%d.0" % expected_level, "level is %r" % ra["level"])
    need(1 <= int(ra["azienda"]) <= 209, "azienda out of the registry")
    need(ra["nro"].isdigit(), "nro not a number")
    need(blen(ra["agente"]) <= 40, "agente longer than 40 bytes")
    for k in ("data", "inizio", "fine"):
        check_date(ra[k], "root " + k)
    need(parse_date(ra["inizio"]) <= parse_date(ra["fine"]), "validity inverted")

    # Section order.
    order = [c.tag for c in root]
    need(len(order) == len(set(order)), "a section occurs twice")
    expected = ["Fermate", "Rivendite", "Cadenze", "Calendario"]
    expected += (["Tratte"] if expected_level == 2 else []) + ["Percorsi", "Lotto"]
    need(order == expected, "section order %r" % order)
    pos = {t: i for i, t in enumerate(order)}
    need(pos["Fermate"] < pos["Percorsi"] and pos["Cadenze"] < pos["Calendario"]
         and pos["Cadenze"] < pos["Lotto"] and pos["Percorsi"] < pos["Lotto"], "parent order")
    if expected_level == 2:
        need(pos["Fermate"] < pos["Tratte"] < pos["Percorsi"], "Tratte order")
    sec = {c.tag: c for c in root}

    # Stops.
    stops = {}
    for f in sec["Fermate"]:
        need(f.tag == "Fmt", "unexpected <%s> in Fermate" % f.tag)
        a = attrs_of(f, ["code", "name", "ubic", "x", "y"])
        need(a["code"] and blen(a["code"]) <= 10, "stop code %r" % a["code"])
        need(a["code"] not in stops, "duplicate stop %s" % a["code"])
        need(0 < blen(a["name"]) <= 40 and blen(a["ubic"]) <= 40, "stop texts of %s" % a["code"])
        x, y = float(a["x"]), float(a["y"])
        need(in_box(x, y), "stop %s outside the box" % a["code"])
        stops[a["code"]] = (x, y)

    # Sales points.
    rivs = set()
    for r in sec["Rivendite"]:
        need(r.tag == "Riv", "unexpected <%s> in Rivendite" % r.tag)
        a = attrs_of(r, ["code", "name", "ragsoc", "ubic", "chiuso", "x", "y"])
        need(a["code"] and a["code"] not in rivs, "sales point code %r" % a["code"])
        need(in_box(float(a["x"]), float(a["y"])), "sales point %s outside the box" % a["code"])
        rivs.add(a["code"])

    # Cadences and calendar.
    cads = {}
    for c in sec["Cadenze"]:
        need(c.tag == "Cad", "unexpected <%s> in Cadenze" % c.tag)
        a = attrs_of(c, ["code", "name"])
        need(a["code"] and blen(a["code"]) <= 10 and a["code"] not in cads, "cadence %r" % a["code"])
        need(blen(a["name"]) <= 60, "cadence name too long")
        cads[a["code"]] = a["name"]
    kal = {}
    for k in sec["Calendario"]:
        need(k.tag == "Kal", "unexpected <%s> in Calendario" % k.tag)
        a = attrs_of(k, ["data", "code", "note"])
        d = check_date(a["data"], "Kal")
        need(a["code"] in cads, "Kal names unknown cadence %s" % a["code"])
        need(blen(a["note"]) <= 20, "Kal note longer than 20 bytes")
        key = (d, a["code"])
        need(key not in kal, "duplicate Kal %s %s" % (a["data"], a["code"]))
        kal[key] = a["note"]
    by_cad = {c: sorted(d for d, cc in kal if cc == c) for c in cads}
    for c in cads:
        need(by_cad[c], "cadence %s without dates" % c)
    # Meaning of the cadences.
    fest = set(by_cad["FEST"])
    for d in by_cad["FER5"]:
        need(d.weekday() < 5 and d not in fest, "FER5 date %s is not a working weekday" % d)
    for d in by_cad["SAB"]:
        need(d.weekday() == 5 and d not in fest, "SAB date %s is not a working Saturday" % d)
    for d in by_cad["FEST"]:
        need(d.weekday() == 6 or kal[(d, "FEST")], "FEST date %s neither Sunday nor named" % d)
    for d in by_cad["SCO"]:
        need(d.weekday() < 6 and d not in fest and d.month not in (7, 8), "SCO date %s" % d)
    days = set(by_cad["FER5"]) | set(by_cad["SAB"]) | fest
    need(len(days) == len(by_cad["FER5"]) + len(by_cad["SAB"]) + len(fest), "day classes overlap")
    y0, y1 = parse_date(ra["inizio"]), parse_date(ra["fine"])
    need(len(days) == (y1 - y0).days + 1 and min(days) == y0 and max(days) == y1,
         "FER5/SAB/FEST do not cover the validity year exactly")

    # Sections (level 2).
    sections = {}
    if expected_level == 2:
        for t in sec["Tratte"]:
            need(t.tag == "Trt", "unexpected <%s> in Tratte" % t.tag)
            a = attrs_of(t, ["id", "fmIni", "fmFin", "metri"])
            tid = int(a["id"])
            need(tid not in sections, "duplicate Trt %d" % tid)
            need(a["fmIni"] in stops and a["fmFin"] in stops, "Trt %d names unknown stops" % tid)
            need(a["fmIni"] != a["fmFin"], "Trt %d is a loop" % tid)
            geoms = [g for g in t if g.tag == "Geom"]
            need(len(geoms) == 1 and len(list(t)) == 1, "Trt %d must hold exactly one Geom" % tid)
            pts = decode_geom(geoms[0], "Trt %d" % tid)
            need(near(pts[0], stops[a["fmIni"]]) and near(pts[-1], stops[a["fmFin"]]),
                 "Trt %d does not run from its first stop to its last" % tid)
            need(abs(length(pts) - float(a["metri"])) <= 0.1, "Trt %d metri vs geometry" % tid)
            sections[tid] = (a["fmIni"], a["fmFin"], float(a["metri"]), pts)
    else:
        need(counts.get("Tratte", 0) == 0 and counts.get("Trt", 0) == 0, "level 1 with Tratte")
        need(counts.get("ItnTrt", 0) == 0, "level 1 with ItnTrt")

    # Routes and standard trips.
    routes = {}
    std_trips = {}
    derived_lines = {}
    for itn in sec["Percorsi"]:
        need(itn.tag == "Itn", "unexpected <%s> in Percorsi" % itn.tag)
        a = attrs_of(itn, ["code", "name", "metri"])
        code = a["code"]
        need(code and blen(code) <= 20 and code not in routes, "route code %r" % code)
        need(blen(a["name"]) <= 120, "route name too long")
        metri = float(a["metri"])
        kids = list(itn)
        tags = [k.tag for k in kids]
        need(set(tags) <= {"ItnTrt", "Geom", "CorsaStd"}, "unexpected child in Itn %s" % code)
        first_std = tags.index("CorsaStd") if "CorsaStd" in tags else len(tags)
        need(first_std < len(tags), "route %s without standard trips" % code)
        if expected_level == 2:
            need("Geom" not in tags, "level-2 route %s with Geom" % code)
            its = [k for k in kids if k.tag == "ItnTrt"]
            need(its and tags[:len(its)] == ["ItnTrt"] * len(its), "ItnTrt of %s" % code)
            seq = []
            for i, it in enumerate(its, start=1):
                b = attrs_of(it, ["sub", "idTrt", "metri"])
                need(int(b["sub"]) == i, "route %s: sub %s out of order" % (code, b["sub"]))
                tid = int(b["idTrt"])
                need(tid in sections, "route %s names unknown section %d" % (code, tid))
                need(abs(float(b["metri"]) - sections[tid][2]) < 0.001, "ItnTrt metri")
                if seq:
                    need(sections[seq[-1]][1] == sections[tid][0],
                         "route %s: section %d does not start where the previous ends" % (code, tid))
                seq.append(tid)
            route_stops = [sections[seq[0]][0]] + [sections[t][1] for t in seq]
            need(abs(sum(sections[t][2] for t in seq) - metri) <= 0.05 * len(seq), "route metri")
            # What the rebuild after loading will make of it: every vertex
            # of the sections in order, a vertex dropped only when it repeats
            # the one before.
            rebuilt = []
            for t in seq:
                for p in sections[t][3]:
                    if not rebuilt or rebuilt[-1] != p:
                        rebuilt.append(p)
            derived_lines[code] = len(rebuilt)
        else:
            geoms = [i for i, k in enumerate(kids) if k.tag == "Geom"]
            need(len(geoms) == 1, "level-1 route %s needs exactly one Geom" % code)
            need(geoms[0] < first_std, "level-1 route %s: Geom after a CorsaStd" % code)
            line = decode_geom(kids[geoms[0]], "Itn %s" % code)
            need(abs(length(line) - metri) <= 1.0, "route %s metri vs line" % code)
            derived_lines[code] = len(line)
            route_stops = None
        routes[code] = {"metri": metri}
        for std in (k for k in kids if k.tag == "CorsaStd"):
            b = attrs_of(std, ["id", "tempo"])
            sid = int(b["id"])
            need(sid > 0 and sid not in std_trips, "CorsaStd id %d" % sid)
            times = list(std)
            need(times and all(t.tag == "StdFmt" for t in times), "CorsaStd %d children" % sid)
            prev_dep, prev_m = -1, -1.0
            seen = []
            for i, t in enumerate(times, start=1):
                c = attrs_of(t, ["sub", "code", "metri", "arriva", "parte", "primaria",
                                 "facolt", "nonferma"])
                need(int(c["sub"]) == i, "CorsaStd %d: sub order" % sid)
                need(c["code"] in stops, "CorsaStd %d names unknown stop %s" % (sid, c["code"]))
                arr, dep, m = int(c["arriva"]), int(c["parte"]), float(c["metri"])
                need(prev_dep <= arr <= dep, "CorsaStd %d: times not monotonic" % sid)
                need(m >= prev_m, "CorsaStd %d: distance decreases" % sid)
                for flag in ("primaria", "facolt", "nonferma"):
                    need(c[flag] in ("S", "N"), "CorsaStd %d: flag %s" % (sid, flag))
                prev_dep, prev_m = dep, m
                seen.append(c["code"])
            first = times[0].attrib
            need(first["arriva"] == "0" and first["parte"] == "0" and float(first["metri"]) == 0.0,
                 "CorsaStd %d does not start at 0" % sid)
            need(int(b["tempo"]) == int(times[-1].attrib["arriva"]), "CorsaStd %d tempo" % sid)
            need(abs(float(times[-1].attrib["metri"]) - metri) <= 0.05 * len(times), "std metri")
            if route_stops is not None:
                need(seen == route_stops, "CorsaStd %d stops differ from its route" % sid)
            else:
                # Level 1: every stop of the trip lies on the route line.
                line = decode_geom(kids[geoms[0]], "Itn %s" % code)
                idx = 0
                for s in seen:
                    while idx < len(line) and not near(line[idx], stops[s]):
                        idx += 1
                    need(idx < len(line), "CorsaStd %d: stop %s not on the route line" % (sid, s))
            std_trips[sid] = code

    # The lot.
    lot = sec["Lotto"]
    la = attrs_of(lot, ["code", "name"])
    need(1 <= int(la["code"]) <= 26, "lot code out of the registry")
    lines_per_ente = set()
    az_codes = set()
    trip_ids = set()
    periods = set()
    trips = []
    for ente in lot:
        need(ente.tag == "Ente", "unexpected <%s> in Lotto" % ente.tag)
        ea = attrs_of(ente, ["code", "name"])
        need(1 <= int(ea["code"]) <= 303, "Ente code")
        for linea in ente:
            need(linea.tag == "Linea", "unexpected <%s> in Ente" % linea.tag)
            lna = attrs_of(linea, ["sigla", "name", "denom"])
            key = (lna["sigla"], int(ea["code"]))
            need(lna["sigla"] and key not in lines_per_ente, "Linea %r repeated for its Ente" % (key,))
            lines_per_ente.add(key)
            for az in linea:
                need(az.tag == "AzLinea", "unexpected <%s> in Linea" % az.tag)
                aza = attrs_of(az, ["sigla"])
                need(aza["sigla"] and blen(aza["sigla"]) <= 10 and aza["sigla"] not in az_codes,
                     "AzLinea %r" % aza["sigla"])
                az_codes.add(aza["sigla"])
                for g in az:
                    need(g.tag == "Gestore", "unexpected <%s> in AzLinea" % g.tag)
                    ga = attrs_of(g, ["code", "name"])
                    need(1 <= int(ga["code"]) <= 209, "Gestore code")
                    for s in g:
                        need(s.tag == "Subappalto", "unexpected <%s> in Gestore" % s.tag)
                        sa = attrs_of(s, ["code", "name"])
                        need(0 <= int(sa["code"]) <= 209, "Subappalto code")
                        for c in s:
                            need(c.tag == "Corsa", "unexpected <%s> in Subappalto" % c.tag)
                            ca = attrs_of(c, ["id", "v", "code", "idStd", "parte", "enteCode",
                                              "enteName"])
                            cid = int(ca["id"])
                            need(cid not in trip_ids, "duplicate Corsa %d" % cid)
                            trip_ids.add(cid)
                            need(ca["v"] in ("A", "R"), "Corsa %d direction" % cid)
                            need(blen(ca["code"]) <= 20, "Corsa %d code too long" % cid)
                            need(int(ca["idStd"]) in std_trips, "Corsa %d: unknown idStd" % cid)
                            rcode = std_trips[int(ca["idStd"])]
                            need(rcode.split("-")[2] == ca["v"], "Corsa %d direction vs route" % cid)
                            need(blen(ca["parte"]) == 5 and TIME_RE.match(ca["parte"]),
                                 "Corsa %d parte %r" % (cid, ca["parte"]))
                            need(1 <= int(ca["enteCode"]) <= 303, "Corsa %d enteCode" % cid)
                            plist = list(c)
                            need(1 <= len(plist) <= 3, "Corsa %d has %d periods" % (cid, len(plist)))
                            incl = 0
                            mine = []
                            for p in plist:
                                need(p.tag == "Periodo", "unexpected <%s> in Corsa" % p.tag)
                                pa = attrs_of(p, ["inizio", "fine", "code", "excl"])
                                d0 = check_date(pa["inizio"], "Periodo")
                                d1 = check_date(pa["fine"], "Periodo")
                                need(d0 <= d1, "Corsa %d: period inverted" % cid)
                                need(pa["code"] in cads, "Corsa %d: unknown cadence" % cid)
                                need(pa["excl"] in ("S", "N"), "Corsa %d: excl" % cid)
                                pk = (cid, d0, d1, pa["code"])
                                need(pk not in periods, "Corsa %d: repeated period" % cid)
                                periods.add(pk)
                                incl += pa["excl"] == "N"
                                mine.append((d0, d1, pa["code"], pa["excl"] == "S"))
                            need(incl >= 1, "Corsa %d without inclusion period" % cid)
                            trips.append((cid, mine))

    # Service days that the expansion after loading will produce.
    service = {}
    for cid, mine in trips:
        run = set()
        for d0, d1, cad, excl in mine:
            if not excl:
                run |= {d for d in by_cad[cad] if d0 <= d <= d1}
        for d0, d1, cad, excl in mine:
            if excl:
                run -= {d for d in by_cad[cad] if d0 <= d <= d1}
        need(run, "Corsa %d never runs" % cid)
        service[cid] = len(run)
    derived = {"service_days": sum(service.values()), "route_vertices": derived_lines,
               "bytes": len(raw)}
    return counts, derived, root


def structure_without_geometry(root):
    """Everything but Tratte, ItnTrt and Geom, for comparing the levels."""
    out = []
    for el in root.iter():
        if el.tag in ("Tratte", "Trt", "ItnTrt", "Geom", "Pt"):
            continue
        attrs = dict(el.attrib)
        if el.tag == "OrxXml":
            attrs.pop("level")
        out.append((el.tag, tuple(sorted(attrs.items()))))
    return out


TAG_ORDER = ["OrxXml", "Fermate", "Fmt", "Rivendite", "Riv", "Cadenze", "Cad", "Calendario",
             "Kal", "Tratte", "Trt", "Geom", "Pt", "Percorsi", "Itn", "ItnTrt", "CorsaStd",
             "StdFmt", "Lotto", "Ente", "Linea", "AzLinea", "Gestore", "Subappalto", "Corsa",
             "Periodo"]


def check_all():
    ok = True
    results = {}
    for path, level in ((OUT_LEVEL2, 2), (OUT_LEVEL1, 1)):
        try:
            results[level] = check_document(path, level)
        except (CheckError, ET.ParseError, ValueError, KeyError, OSError) as exc:
            print("FAIL %s: %s" % (os.path.basename(path), exc))
            ok = False
    if ok:
        if structure_without_geometry(results[2][2]) != structure_without_geometry(results[1][2]):
            print("FAIL: the two levels do not describe the same network")
            ok = False
        l2 = results[2][2].find("Tratte")
        l1_lines = {}
        for itn in results[1][2].find("Percorsi"):
            l1_lines[itn.attrib["code"]] = decode_geom(itn.find("Geom"), itn.attrib["code"])
        secs = {int(t.attrib["id"]): decode_geom(t.find("Geom"), "Trt") for t in l2}
        for itn in results[2][2].find("Percorsi"):
            joined = []
            for it in itn.findall("ItnTrt"):
                for p in secs[int(it.attrib["idTrt"])]:
                    if not joined or not near(joined[-1], p):
                        joined.append(p)
            line = l1_lines[itn.attrib["code"]]
            if len(joined) != len(line) or not all(near(a, b) for a, b in zip(joined, line)):
                print("FAIL: level-1 line of %s is not its level-2 sections joined"
                      % itn.attrib["code"])
                ok = False
    fresh2, fresh1 = generate()
    for path, data in ((OUT_LEVEL2, fresh2), (OUT_LEVEL1, fresh1)):
        try:
            same = open(path, "rb").read() == data
        except OSError:
            same = False
        if not same:
            print("FAIL %s: differs from a fresh generation" % os.path.basename(path))
            ok = False
    if not ok:
        return 1
    print("%-12s %16s %16s" % ("element", "valdora-level2", "valdora-level1"))
    for tag in TAG_ORDER:
        print("%-12s %16d %16d" % (tag, results[2][0].get(tag, 0), results[1][0].get(tag, 0)))
    print("%-12s %16d %16d" % ("bytes", results[2][1]["bytes"], results[1][1]["bytes"]))
    print("expected tpl_giorni rows: %d (both levels)" % results[2][1]["service_days"])
    print("route line vertices (level 2 after rebuild / level 1 as sent):")
    for code in results[2][1]["route_vertices"]:
        print("  %-12s %4d %4d" % (code, results[2][1]["route_vertices"][code],
                                   results[1][1]["route_vertices"][code]))
    print("all checks passed")
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] not in ("--check",):
        print(__doc__)
        return 2
    if len(argv) == 1:
        level2, level1 = generate()
        with open(OUT_LEVEL2, "wb") as f:
            f.write(level2)
        with open(OUT_LEVEL1, "wb") as f:
            f.write(level1)
        print("wrote %s (%d bytes) and %s (%d bytes)"
              % (os.path.basename(OUT_LEVEL2), len(level2), os.path.basename(OUT_LEVEL1), len(level1)))
    return check_all()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
