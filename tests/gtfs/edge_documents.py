"""Small OrxXml documents (level 1.0), each holding one case that a GTFS feed
must carry right: a trip past midnight, a trip with no service days, a
malformed calendar date, a stop with bad coordinates, non-stopping and
on-request stops, a negative sequence number, early trips on the Sundays of
the clock changes, several operators on one line, names with commas and
quotes, a route line with a vertex PROJ cannot place.

Every document is one line with one route (a straight 1500 m line through
four stops) and a few trips on a calendar around the 2026 clock changes.
CASES maps each case name to its document text; the last stop of the route
is listed 0.3 m past the line's end, so every document also exercises the
clamping of shape distances.
"""

from xml.sax.saxutils import quoteattr

CALENDAR = ["15/06/2026", "27/03/2026", "28/03/2026", "29/03/2026", "30/03/2026",
            "23/10/2026", "24/10/2026", "25/10/2026", "26/10/2026"]

BASE_STOPS = [
    ("E1", "Stazione", "Piazzale della Stazione", "1521000.00", "5036000.00"),
    ("E2", "Via Roma", "Via Roma 4", "1521500.00", "5036000.00"),
    ("E3", "Piazza Garibaldi", "", "1522000.00", "5036000.00"),
    ("E4", "Ospedale", "Ingresso principale", "1522500.00", "5036000.00"),
]


def stop_row(sub, code, metres, minutes, primary="N", optional="N", no_stop="N"):
    return dict(sub=sub, code=code, metri=metres, arriva=minutes, parte=minutes,
                primaria=primary, facolt=optional, nonferma=no_stop)


def base():
    return {
        "stops": list(BASE_STOPS),
        "extra_calendar": [],
        "line_denom": "Stazione - Ospedale",
        # The route's line: an absolute first point, then offsets.
        "line_points": [("1521000.00", "5036000.00")] + [("500.0", "0.0")] * 3,
        "standards": {
            "1": [stop_row(1, "E1", "0.0", 0, "S"), stop_row(2, "E2", "500.0", 5),
                  stop_row(3, "E3", "1000.0", 10), stop_row(4, "E4", "1500.3", 15, "S")],
        },
        # (operator, trip id, standard, departure, periods: (start, end, cadence, excluded))
        "trips": [("42", "100", "1", "08:00", [("01/01/2026", "31/12/2026", "GIO", "N")])],
    }


def past_midnight(d):
    d["trips"].append(("42", "101", "1", "23:50", [("01/01/2026", "31/12/2026", "GIO", "N")]))


def no_service_days(d):
    d["trips"].append(("42", "101", "1", "10:00", [("01/01/2026", "31/12/2026", "MAI", "N")]))


def malformed_date(d):
    # A calendar date and a period start in the wrong form both become
    # 0000-00-00, which then falls inside that period.
    d["extra_calendar"].append(("2026-06-16", "GIO"))
    d["trips"].append(("42", "101", "1", "10:00", [("01-01-2026", "31/12/2026", "GIO", "N")]))


def bad_xy(d):
    d["stops"].append(("E5", "Fuori mappa", "", "0", "0"))
    d["standards"]["2"] = [stop_row(1, "E1", "0.0", 0, "S"), stop_row(2, "E5", "500.0", 5, "S")]
    d["trips"].append(("42", "101", "2", "10:00", [("01/01/2026", "31/12/2026", "GIO", "N")]))


def nonferma_facolt(d):
    stops = d["standards"]["1"]
    stops[1]["nonferma"] = "S"
    stops[2]["facolt"] = "S"


def negative_sub(d):
    for i, s in enumerate(d["standards"]["1"]):
        s["sub"] = i - 2


def dst_sunday(d):
    d["trips"] = [("42", "100", "1", "01:30", [("01/01/2026", "31/12/2026", "GIO", "N")]),
                  ("42", "101", "1", "00:30", [("01/01/2026", "31/12/2026", "GIO", "N")]),
                  ("42", "102", "1", "23:55", [("01/01/2026", "31/12/2026", "GIO", "N")])]


def several_operators(d):
    d["trips"].append(("87", "101", "1", "09:00", [("01/01/2026", "31/12/2026", "GIO", "N")]))


def unplaceable_line(d):
    # A vertex so far out that PROJ cannot place it: the route gets no shape.
    d["line_points"][2] = ("1e10", "0.0")


def comma_quote(d):
    d["stops"][1] = ("E2", 'Piazza "Roma", lato nord', 'Via Po, 3 "ex dazio"', "1521500.00", "5036000.00")
    d["line_denom"] = 'Centro, "Stazione" - Ospedale'


MUTATIONS = {
    "past_midnight": past_midnight,
    "no_service_days": no_service_days,
    "malformed_date": malformed_date,
    "bad_xy": bad_xy,
    "nonferma_facolt": nonferma_facolt,
    "negative_sub": negative_sub,
    "dst_sunday": dst_sunday,
    "several_operators": several_operators,
    "comma_quote": comma_quote,
    "unplaceable_line": unplaceable_line,
}


def attrs(**values):
    return " ".join(f"{k}={quoteattr(str(v))}" for k, v in values.items())


def render(d):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<OrxXml azienda="42" level="1.0" data="15/12/2025" inizio="01/01/2026" fine="31/12/2026" '
           'agente="Ufficio Prove" tipo="ORARIO" nro="77">', "  <Fermate>"]
    for code, name, ubic, x, y in d["stops"]:
        out.append(f"    <Fmt {attrs(code=code, name=name, ubic=ubic, x=x, y=y)}/>")
    out += ["  </Fermate>", "  <Rivendite>",
            '    <Riv code="RIV1" name="Edicola" ragsoc="" ubic="" chiuso="" x="1521010.00" y="5036010.00"/>',
            "  </Rivendite>", "  <Cadenze>", '    <Cad code="GIO" name="Giornaliero"/>',
            '    <Cad code="MAI" name="Mai"/>', "  </Cadenze>", "  <Calendario>"]
    for date in CALENDAR:
        out.append(f'    <Kal data="{date}" code="GIO" note=""/>')
    for date, cadence in d["extra_calendar"]:
        out.append(f'    <Kal data="{date}" code="{cadence}" note=""/>')
    out += ["  </Calendario>", "  <Percorsi>", '    <Itn code="R1" name="Stazione - Ospedale" metri="1500.0">',
            f'      <Geom pts="{len(d["line_points"])}">']
    out += [f'        <Pt x="{x}" y="{y}"/>' for x, y in d["line_points"]]
    out.append("      </Geom>")
    for std, stops in d["standards"].items():
        out.append(f'      <CorsaStd id="{std}" tempo="{stops[-1]["parte"]}">')
        for s in stops:
            out.append(f"        <StdFmt {attrs(**s)}/>")
        out.append("      </CorsaStd>")
    out += ["    </Itn>", "  </Percorsi>", '  <Lotto code="3" name="Lotto di prova">',
            '    <Ente code="57" name="Comune di prova">',
            f'      <Linea {attrs(sigla="1", name="Linea 1", denom=d["line_denom"])}>',
            '        <AzLinea sigla="AZ1">']
    for operator in dict.fromkeys(t[0] for t in d["trips"]):
        out += [f'          <Gestore code="{operator}" name="Gestore {operator}">',
                '            <Subappalto code="0" name="Nessun subaffidamento">']
        for op, trip, std, departure, periods in d["trips"]:
            if op != operator:
                continue
            out.append(f'              <Corsa id="{trip}" v="A" code="C{trip}" idStd="{std}" parte="{departure}" '
                       'enteCode="57" enteName="Comune di prova">')
            for start, end, cadence, excluded in periods:
                out.append(f'                <Periodo inizio="{start}" fine="{end}" code="{cadence}" excl="{excluded}"/>')
            out.append("              </Corsa>")
        out += ["            </Subappalto>", "          </Gestore>"]
    out += ["        </AzLinea>", "      </Linea>", "    </Ente>", "  </Lotto>", "</OrxXml>", ""]
    return "\n".join(out)


def document(case):
    d = base()
    MUTATIONS[case](d)
    return render(d)


CASES = {name: document(name) for name in MUTATIONS}
