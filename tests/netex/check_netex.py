"""An independent reader of the NeTEx export, judging one document against
the database it came from and the GTFS feed of the same run.

    check_netex.py DOCUMENT.xml DATABASE.sqlite GTFS_DIR [--name NAME] [--may-be-empty]

It reads the document with the standard library alone and checks:
- every id is unique and every reference the reader follows resolves (day
  types, journey patterns and their stop points, routes and their points,
  lines, operators, authorities, scheduled stop points, stop places, quays,
  operating days);
- every id and reference of the codespace is CODESPACE:Type:code with the
  code in letters, digits, `_`, `-` and `.`, and a code read back by
  undoing the `_XX` escapes is the database's (lines, stops);
- the frame type is the network offer when there is more than one line,
  the line offer otherwise;
- every journey pattern's stops are its route's points, in order, and the
  route names the line and direction of the pattern's journeys;
- every service journey has a day type, and its passing times, each with
  an id and a version, follow its pattern's stop points in order;
- for every date, the journeys running with their passing times, taken as
  absolute instants on the Europe/Rome clock (the C library's zone data
  through zoneinfo), equal tpl_giorni joined with tpl_corse and the standard
  trips' timetables: every (trip, date, instants) the database gives appears
  exactly as often in the document, on the date tpl_giorni gives (the
  clock-change days included);
- every stop place and quay lies where the GTFS feed puts the stop (the same
  six decimals), and the stops are those of the feed;
- every line is a route of the feed with its operator, every operator an
  agency, and every journey names its trip's line and operating company.
Trips the feed leaves out (those serving a stop it cannot place) are left
out of the expectation: a standard trip counts only when the feed lists all
its stops, and when it has two stops at least (a journey of one stop is no
valid NeTEx pattern). A document of no journeys passes only with
--may-be-empty. Prints "ok: ..." lines on standard output, "FAIL: ..." lines on
standard error; exit status 1 on a failure.
"""

import argparse
import collections
import csv
import datetime
import functools
import os
import re
import sqlite3
import sys
import xml.etree.ElementTree as ET
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gtfs"))
import check_gtfs  # noqa: E402

NS = "{http://www.netex.org.uk/netex}"
ROME = ZoneInfo("Europe/Rome")
UTC = datetime.timezone.utc
EPOCH = datetime.datetime(1970, 1, 1, tzinfo=UTC)



def check(ok, what, detail=""):
    """One verdict, printed as the GTFS checks print theirs ("ok: ..." on
    standard output, "FAIL: ..." on standard error) and counted there."""
    return check_gtfs.check(what, ok, detail)


@functools.lru_cache(maxsize=None)
def instant(day, seconds):
    """Seconds since the epoch (UTC) of the wall-clock time `seconds` after
    the midnight of `day` (a proleptic ordinal) in Rome: its first occurrence
    when the autumn change shows it twice; the moment of the change when the
    spring change skips it."""
    naive = datetime.datetime.fromordinal(day) + datetime.timedelta(seconds=seconds)
    u = naive.replace(tzinfo=ROME, fold=0).astimezone(UTC)
    if u.astimezone(ROME).replace(tzinfo=None) != naive:
        u -= datetime.timedelta(hours=2)
        while u.astimezone(ROME).replace(tzinfo=None) <= naive:
            u += datetime.timedelta(minutes=1)
    return int((u - EPOCH).total_seconds())


ID_FORM = re.compile(r"AZ-?[0-9]+:[A-Za-z]+:[A-Za-z0-9_.-]*")


def decode(code):
    """A code part read back: each `_XX` the byte of hex XX."""
    out, i = bytearray(), 0
    raw = code.encode("ascii")
    while i < len(raw):
        if raw[i:i + 1] == b"_" and re.fullmatch(rb"[0-9A-F]{2}", raw[i + 1:i + 3]):
            out.append(int(raw[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8")


def code_of(ident):
    """The code part of an id, read back."""
    return decode(ident.split(":", 2)[2])


def local(tag):
    return tag[len(NS):] if tag.startswith(NS) else tag


def child_text(elem, name):
    c = elem.find(NS + name)
    return c.text if c is not None else None


def ref(elem, name):
    c = elem.find(NS + name)
    return c.get("ref") if c is not None else None


def read_document(path):
    """The objects the reader follows, by id; duplicates counted."""
    doc = collections.defaultdict(dict)
    duplicates = []
    keep = {"Operator", "Authority", "StopPlace", "Quay", "Line", "ScheduledStopPoint", "PassengerStopAssignment",
            "ServiceJourneyPattern", "StopPointInJourneyPattern", "ServiceJourney", "DayType", "OperatingDay",
            "DayTypeAssignment", "UicOperatingPeriod", "Route", "ServiceLink", "Network", "RoutePoint"}
    # Ids and references of the codespace (not the profile's frame types, the
    # codespace itself or GML's own ids) in the wrong form.
    misformed = []
    for _, elem in ET.iterparse(path, events=("end",)):
        kind = local(elem.tag)
        for attr in ("id", "ref"):
            value = elem.get(attr)
            if value is not None and kind not in ("Codespace", "DefaultCodespaceRef", "TypeOfFrameRef") and \
                    not ID_FORM.fullmatch(value):
                misformed.append(value)
        if kind == "TimetabledPassingTime" and (elem.get("id") is None or elem.get("version") != "1"):
            misformed.append("a passing time without id and version")
        if kind not in keep:
            continue
        ident = elem.get("id")
        if ident in doc[kind]:
            duplicates.append(ident)
        doc[kind][ident] = elem
    doc["misformed"] = misformed
    return doc, duplicates


def gtfs_rows(feed, name):
    with open(os.path.join(feed, name), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("document")
    ap.add_argument("database")
    ap.add_argument("gtfs")
    ap.add_argument("--name", default="")
    ap.add_argument("--may-be-empty", action="store_true")
    args = ap.parse_args()
    name = args.name or os.path.basename(args.document)

    try:
        doc, duplicates = read_document(args.document)
    except ET.ParseError as e:
        check(False, f"{name}: the document is well-formed XML", str(e))
        return 1
    check(not duplicates, f"{name}: every id is unique", " ".join(duplicates[:5]))
    misformed = doc.pop("misformed")
    check(not misformed, f"{name}: every id is CODESPACE:Type:code in letters, digits, _-. (passing times too)",
          " ".join(misformed[:5]))

    # References that must resolve.
    dangling = []

    def resolve(kind, ident, where):
        if ident is None or ident not in doc[kind]:
            dangling.append(f"{where} -> {kind} {ident}")
            return None
        return doc[kind][ident]

    # Day types and their dates.
    day_dates = collections.defaultdict(set)
    for ident, a in doc["DayTypeAssignment"].items():
        day_type = ref(a, "DayTypeRef")
        resolve("DayType", day_type, ident)
        if a.find(NS + "OperatingDayRef") is not None:
            day = resolve("OperatingDay", ref(a, "OperatingDayRef"), ident)
            if day is not None:
                day_dates[day_type].add(datetime.date.fromisoformat(child_text(day, "CalendarDate")))
        else:
            # A UIC operating period: one bit per day from its first date.
            period = resolve("UicOperatingPeriod", ref(a, "OperatingPeriodRef"), ident)
            if period is not None:
                first = datetime.datetime.fromisoformat(child_text(period, "FromDate")).date()
                last = datetime.datetime.fromisoformat(child_text(period, "ToDate")).date()
                bits = child_text(period, "ValidDayBits")
                if len(bits) != (last - first).days + 1:
                    dangling.append(f"{ident}: {len(bits)} day bits from {first} to {last}")
                for i, bit in enumerate(bits):
                    if bit == "1":
                        day_dates[day_type].add(first + datetime.timedelta(days=i))

    # Stops: scheduled stop point -> stop code, through the stop assignment.
    ssp_stop = {}
    for ident, a in doc["PassengerStopAssignment"].items():
        ssp = ref(a, "ScheduledStopPointRef")
        resolve("ScheduledStopPoint", ssp, ident)
        place = resolve("StopPlace", ref(a, "StopPlaceRef"), ident)
        quay_id = ref(a, "QuayRef")
        quay = resolve("Quay", quay_id, ident)
        if place is not None and quay is not None:
            if quay not in place.iter(NS + "Quay"):
                dangling.append(f"{ident}: quay {quay_id} not in its stop place")
            ssp_stop[ssp] = child_text(place, "PublicCode")

    # Routes: their points, as scheduled stop points, in order.
    route_points = {}
    for ident, r in doc["Route"].items():
        points = []
        for pr in sorted(r.iter(NS + "PointOnRoute"), key=lambda e: int(e.get("order"))):
            rp = resolve("RoutePoint", ref(pr, "RoutePointRef"), ident)
            if rp is not None:
                points.append(rp.find(f"{NS}projections/{NS}PointProjection/{NS}ProjectToPointRef").get("ref"))
        route_points[ident] = points
        resolve("Line", ref(r, "LineRef"), ident)

    # Patterns: stop point in pattern -> (pattern, order, stop code).
    point_of = {}
    off_route = []
    for ident, p in doc["ServiceJourneyPattern"].items():
        route = ref(p, "RouteRef")
        resolve("Route", route, ident)
        stops = [ref(sp, "ScheduledStopPointRef") for sp in
                 sorted(p.iter(NS + "StopPointInJourneyPattern"), key=lambda e: int(e.get("order")))]
        if route in route_points and stops != route_points[route]:
            off_route.append(f"{ident} on {route}")
        for sp in p.iter(NS + "StopPointInJourneyPattern"):
            ssp = ref(sp, "ScheduledStopPointRef")
            resolve("ScheduledStopPoint", ssp, sp.get("id"))
            point_of[sp.get("id")] = (ident, int(sp.get("order")), ssp_stop.get(ssp))
        for link in p.iter(NS + "ServiceLinkInJourneyPattern"):
            resolve("ServiceLink", ref(link, "ServiceLinkRef"), link.get("id"))
    for ident, line in doc["Line"].items():
        resolve("Operator", ref(line, "OperatorRef"), ident)
        resolve("Authority", ref(line, "AuthorityRef"), ident)
        resolve("Network", ref(line, "RepresentedByGroupRef"), ident)

    # Journeys: every run on every date of its day types, as instants.
    found = collections.Counter()
    journey_lines = {}
    without_day_type, out_of_order = [], []
    for ident, j in doc["ServiceJourney"].items():
        day_types = [r.get("ref") for r in j.iter(NS + "DayTypeRef")]
        if not day_types:
            without_day_type.append(ident)
        pattern = ref(j, "ServiceJourneyPatternRef")
        resolve("ServiceJourneyPattern", pattern, ident)
        line = ref(j, "LineRef")
        operator = ref(j, "OperatorRef")
        resolve("Line", line, ident)
        resolve("Operator", operator, ident)
        trip = ident.rsplit(":", 1)[1].split("_")[0]
        journey_lines[trip] = (line, operator)
        route = doc["Route"].get(ref(doc["ServiceJourneyPattern"].get(pattern, j), "RouteRef"))
        if route is not None and (ref(route, "LineRef") != line or
                                  child_text(route, "DirectionType") != child_text(j, "DirectionType")):
            off_route.append(f"{ident}: line or direction not its route's")
        calls = []
        order = 0
        for pt in j.iter(NS + "TimetabledPassingTime"):
            point = point_of.get(ref(pt, "StopPointInJourneyPatternRef"))
            if point is None or point[0] != pattern or point[1] <= order:
                out_of_order.append(ident)
                break
            order = point[1]
            times = []
            for what in ("Arrival", "Departure"):
                h, m, sec = (int(v) for v in child_text(pt, what + "Time").split(":"))
                offset = int(child_text(pt, what + "DayOffset") or 0)
                times.append(((offset * 24 + h) * 60 + m) * 60 + sec)
            calls.append((point[2], times))
        for day_type in day_types:
            for date in day_dates.get(day_type, ()):
                day = date.toordinal()
                run = tuple((stop,) + tuple(instant(day, t) for t in times) for stop, times in calls)
                found[(trip, date, run)] += 1
    check(not dangling, f"{name}: every reference resolves", "; ".join(dangling[:5]))
    check(not without_day_type, f"{name}: every journey has a day type", " ".join(without_day_type[:5]))
    check(not out_of_order, f"{name}: passing times follow their pattern's stop points", " ".join(out_of_order[:5]))
    check(not off_route, f"{name}: every pattern's stops are its route's points, in order, on its journeys' line "
          f"and direction ({len(doc['ServiceJourneyPattern'])} patterns, {len(doc['Route'])} routes)",
          "; ".join(off_route[:5]))
    composite = next(iter(ET.parse(args.document).getroot().iter(NS + "CompositeFrame")))
    offer = composite.find(NS + "TypeOfFrameRef").get("ref")
    want = "epip:EU_PI_NETWORK_OFFER" if len(doc["Line"]) > 1 else "epip:EU_PI_LINE_OFFER"
    check(offer == want, f"{name}: the offer type is {want} for {len(doc['Line'])} lines", offer)

    # The feed's stops, routes and agencies.
    gtfs_stops = {r["stop_id"]: r for r in gtfs_rows(args.gtfs, "stops.txt")}
    gtfs_routes = {r["route_id"]: r for r in gtfs_rows(args.gtfs, "routes.txt")}
    gtfs_agencies = {r["agency_id"] for r in gtfs_rows(args.gtfs, "agency.txt")}

    # What the database says runs.
    db = sqlite3.connect(args.database)
    timetable = collections.defaultdict(list)
    for std, code, arrive, depart in db.execute(
            "SELECT id_corsa_standard, codice_fermata, arrivo_minuti, partenza_minuti "
            "FROM tpl_corse_standard_orari ORDER BY id_corsa_standard, sub"):
        timetable[std].append((code, arrive, depart))
    expected = collections.Counter()
    expected_dates = collections.Counter()
    sundays = {datetime.date(2026, 3, 29): set(), datetime.date(2026, 10, 25): set()}
    trip_lines = {}
    for trip, std, departure, operator, line, body, date in db.execute(
            "SELECT c.id_corsa, c.id_corsa_standard, c.partenza_minuti, c.id_azienda_gestione, l.sigla_linea, "
            "l.id_ente, g.data FROM tpl_giorni AS g JOIN tpl_corse AS c ON c.id_corsa = g.id_corsa "
            "JOIN tpl_linee_aziendali AS l ON l.codice_linea_aziendale = c.codice_linea_aziendale"):
        stops = timetable.get(std)
        if not stops or len(stops) < 2 or any(code not in gtfs_stops for code, _, _ in stops):
            continue
        try:
            day = datetime.date.fromisoformat(date)
        except ValueError:
            continue  # a malformed date is never published
        o = day.toordinal()
        run = tuple((code, instant(o, (departure + a) * 60), instant(o, (departure + d) * 60)) for code, a, d in stops)
        expected[(str(trip), day, run)] += 1
        expected_dates[day] += 1
        if day in sundays:
            sundays[day].add((str(trip), day, run))
        trip_lines[str(trip)] = (f"{line}-{body}-{operator}", str(operator))

    missing = expected - found
    extra = found - expected
    detail = "; ".join([f"missing trip {t} on {d} first call {r[0]}" for t, d, r in list(missing)[:3]] +
                       [f"unexpected trip {t} on {d} first call {r[0]}" for t, d, r in list(extra)[:3]])
    check(not missing and not extra and (expected or args.may_be_empty),
          f"{name}: journeys and passing times equal tpl_giorni with the timetables "
          f"({sum(expected.values())} trip-days on {len(expected_dates)} dates)", detail)
    for sunday, runs in sundays.items():
        if runs:
            check(all(found[k] == expected[k] for k in runs),
                  f"{name}: on {sunday} every trip runs at the plan's instants ({len(runs)} trips)")

    # Stop positions: the feed's, to its six decimals.
    places = {child_text(p, "PublicCode"): p for p in doc["StopPlace"].values()}
    check(all(code_of(i) == child_text(p, "PublicCode") for i, p in doc["StopPlace"].items()),
          f"{name}: every stop place's id reads back as its code")
    # The feed's stops, less those only journeys of one stop serve.
    served = {stop for _, _, run in expected for stop, _, _ in run}
    check(served <= set(places) <= set(gtfs_stops),
          f"{name}: the stop places are feed's stops, every stop a journey serves among them ({len(places)})",
          f"only in NeTEx {sorted(set(places) - set(gtfs_stops))[:5]}, served and not in NeTEx "
          f"{sorted(served - set(places))[:5]}")
    misplaced = []
    for code, place in places.items():
        g = gtfs_stops.get(code)
        for where in [place] + list(place.iter(NS + "Quay")):
            loc = where.find(f"{NS}Centroid/{NS}Location")
            lat, lon = float(child_text(loc, "Latitude")), float(child_text(loc, "Longitude"))
            if g is None or f"{lat:.6f}" != g["stop_lat"] or f"{lon:.6f}" != g["stop_lon"]:
                misplaced.append(code)
    check(not misplaced, f"{name}: every stop place and quay lies where the feed puts the stop",
          " ".join(misplaced[:5]))

    # Lines and operators.
    line_ops = {}
    for ident, line in doc["Line"].items():
        line_ops[code_of(ident)] = code_of(ref(line, "OperatorRef"))
    check(line_ops == {r: g["agency_id"] for r, g in gtfs_routes.items()},
          f"{name}: every line is a route of the feed with its operator ({len(line_ops)})")
    operators = {i.split(":", 2)[2] for i in doc["Operator"]}
    check(operators == gtfs_agencies, f"{name}: the operators are the feed's agencies ({len(operators)})")
    wrong_line = [t for t, (l, o) in journey_lines.items()
                  if t in trip_lines and (code_of(l), code_of(o)) != trip_lines[t]]
    unaccounted = sorted({t for t, _, _ in expected} - set(journey_lines))
    check(not wrong_line and not unaccounted,
          f"{name}: every exported trip's journeys name its line and operating company",
          f"wrong {wrong_line[:5]} absent {unaccounted[:5]}")
    return 1 if check_gtfs.failures else 0


if __name__ == "__main__":
    sys.exit(main())
