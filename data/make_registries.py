#!/usr/bin/env python3
"""Writes or checks the registry datasets of data/: aziende.tsv (companies),
enti.tsv (public bodies) and lotti.tsv (service lots).

    make_registries.py [DIR]          writes the fictional stand-in registries
                                      into DIR (default: this script's folder)
    make_registries.py --check [DIR]  checks the three files in DIR against the
                                      registry rules; exits 1 listing every
                                      violation, 0 when all rules hold

The stand-in names are invented: places, families and bodies are made up from
the fixed word lists below and refer to no real company or public body. The
output depends only on those lists and on a fixed seed fed to a small linear
congruential generator of its own (not the `random` module, whose algorithms
may change between Python versions), so every run writes the same bytes.

The rules enforced by --check are those every registry, stand-in or real,
must meet to be built into the program:
  - UTF-8 (NFC), LF line ends, a final newline, no blank or '#' lines, the
    exact header line, one tab between fields, no tab/CR/LF inside a value;
  - ids written as plain decimals, contiguous from 0 and ascending, with the
    placeholder row at id 0;
  - companies: 210 rows; flag combinations scarl 0/obsoleta 1: 135 rows (3 with
    a short name), scarl 0/obsoleta 0: 57 rows (56 with a short name plus the
    placeholder), scarl 1/obsoleta 0: 18 rows (7 with a short name), none with
    both flags; names 3 to 40 characters, exactly one name under two ids and
    all others distinct; short names 3 to 17 characters when present;
  - public bodies: 304 rows, obsoleto 1 on 210 and 0 on 94; names 11 to 37
    characters, all distinct;
  - lots: 27 rows; names 12 to 36 characters, all distinct;
  - companies and public bodies each have a few names with an accented letter
    and a few with an apostrophe.
Lengths are counted in characters (code points), not bytes.
"""
import os
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))

COMPANY_HEADER = "id_azienda\tdenominazione\tscarl\tobsoleta\tnome_breve"
BODY_HEADER = "id_ente\tdenominazione\tobsoleto"
LOT_HEADER = "id_lotto\tdenominazione"

COMPANY_PLACEHOLDER = (0, "*** azienda non assegnata ***", 0, 0, "")
BODY_PLACEHOLDER = (0, "*** ente non assegnato ***", 0)
LOT_PLACEHOLDER = (0, "*** lotto non assegnato ***")

# (scarl, obsoleta) -> (rows, rows with a short name), placeholder included.
COMPANY_SHAPE = {(0, 1): (135, 3), (0, 0): (57, 56), (1, 0): (18, 7)}
COMPANY_ROWS = 210
BODY_ROWS, BODIES_OBSOLETE = 304, 210
LOT_ROWS = 27
COMPANY_NAME_LEN, SHORT_NAME_LEN = (3, 40), (3, 17)
BODY_NAME_LEN, LOT_NAME_LEN = (11, 37), (12, 36)
MIN_ACCENTED = MIN_APOSTROPHE = 3

ACCENTED = set("àèéìòùÀÈÉÌÒÙ")

# ---------------------------------------------------------------- word lists
# Invented place names (none is meant to be a real town).
PLACES = [
    "Valdora", "Corvasco", "Lumentina", "Castelvarno", "Montebrisa",
    "Fontescura", "Roccamerla", "Borgotessa", "Pianelvo", "Serravenna",
    "Cimalto", "Brunaglia", "Terzòlo", "Vignàsco", "Malcèra", "Orsengo",
    "Tavarnessa", "Pontalba", "Rivanera", "Salmonte", "Gavardello",
    "Lizzonia", "Ombrano", "Carpanedo", "Vescòla", "Pescalto", "Sorbanico",
    "Valtrosa", "Camporsino", "Nerbiano", "Sanverano", "Coldirone",
    "Pradalba", "Felettina", "Ardesco", "Bolvena", "Cravegno", "Dossarina",
    "Ebrone", "Fanzolino", "Gresina", "Ippolano", "Lavriano", "Morsengo",
    "Nuvolasco", "Olmaredo", "Parvesa", "Quarzena", "Ronchelvo", "Sassorbo",
    "Toriggia", "Varzasco", "Zelbiano", "Albesina", "Bisanto", "Càrvoli",
    "Alto Sermo", "Basso Sermo", "Orvegno", "Ulvesio", "Ansevolo",
    "Elvasco", "Trevàsine Alta", "Bracciona", "Cerbanello", "Monfrisco",
]
# Places starting with a vowel, for "dell'..." and "d'..." forms.
VOWEL_PLACES = [p for p in PLACES if p[0] in "AEIOU"]
# Valley and river names for the mountain communities and unions.
RIVERS = ["Sermo", "Tessolo", "Varno", "Orsio", "Brisio", "Lùmero", "Cravio",
          "Nerbo", "Ansero", "Ulvo", "Greso", "Fanzo", "Tòvere", "Ombrio"]
# Pieces of compound place names ("Castel" + "varno").
PREFIXES = ["Castel", "Monte", "Rocca", "Villa", "Borgo", "Pieve", "Torre",
            "Ponte", "Colle", "Poggio", "Casal", "Serra", "Campo", "Fonte"]
ROOTS = ["varno", "brisa", "merla", "tessa", "lucio", "nevoso", "ferrato",
         "aldo", "fiorito", "ulivo", "querco", "gallo", "corvo", "tasso",
         "lauro", "vento", "sereno", "ombra", "drosio", "sorgo", "ginestro",
         "falco", "ravo", "salice", "tigli", "zenone"]
QUALIFIERS = ["Superiore", "Inferiore", "Scalo", "Marina", "Terme",
              "al Sermo", "in Valtrosa", "d'Ombrano", "sul Varno",
              "di Sopra", "di Sotto"]
SAINTS = ["Lorenzo", "Gervaso", "Fermo", "Damiano", "Vitale", "Zeno",
          "Martino", "Giusto", "Pancrazio", "Romolo", "Nicolò"]
VOWEL_SAINTS = ["Ilario", "Eusebio", "Anselmo", "Ubaldo", "Ippolito",
                "Agapito", "Elpidio", "Olimpio"]
SAINT_PLACES = ["al Sermo", "in Valtrosa", "d'Ombrano", "di Corvasco",
                "sul Varno", "in Tessa", "di Lumentina", "Vecchio"]
# Invented or rare family names and common first names.
FAMILIES = [
    "Moranduzzi", "Calvetti", "Zambrinelli", "Ferlenghini", "Tosolano",
    "Pedercini", "Lunardelli", "Gasparotto", "Scarmagnan", "Bellotti",
    "Cavazzin", "Dall'Olmo", "D'Ambrosi", "Cassù", "Bortolè", "Marcò",
    "Vezzaroli", "Trombetta", "Salvadego", "Pinzauti", "Brambillo",
    "Furlanetti", "Gualdrini", "Maccagnan", "Orlandelli", "Quaglietti",
    "Rossignolo", "Tamburrini", "Vanzetto", "Zorzanello", "Baldessari",
    "Ciampolini", "Donadello", "Ermacora", "Fabbriani", "Gobbetti",
    "Lazzerini", "Menegatti", "Nardacci", "Pavanello", "Rigamonti",
    "Sbrogiò", "Tessaroli", "Ugolotti", "Vignudelli", "Zanettin",
]
FIRST_NAMES = ["Aldo", "Bruno", "Carlo", "Dino", "Elio", "Franco", "Gino",
               "Italo", "Luigi", "Mario", "Nello", "Oreste", "Piero",
               "Renzo", "Sergio", "Tullio", "Ugo", "Valerio", "Niccolò",
               "Giosuè", "Amos", "Ezio"]
KINDS = ["Autolinee", "Autoservizi", "Autotrasporti", "Trasporti",
         "Autoguidovie", "Linee Autobus", "Servizi Bus", "Autonoleggi"]
KIND_ABBREVIATION = {"Autolinee": "Autol.", "Autoservizi": "Autoserv.",
                     "Autotrasporti": "Autotr.", "Trasporti": "Trasp.",
                     "Autoguidovie": "Autog.", "Linee Autobus": "Linee",
                     "Servizi Bus": "Bus", "Autonoleggi": "Autonol."}
FORMS = ["S.r.l.", "S.p.A.", "S.n.c.", "S.a.s."]
SEED = 20100427


class Lcg:
    """32-bit linear congruential generator: a fixed sequence for a seed."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def below(self, n):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % n

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def shuffle(self, seq):
        for i in range(len(seq) - 1, 0, -1):
            j = self.below(i + 1)
            seq[i], seq[j] = seq[j], seq[i]


def within(text, bounds):
    return bounds[0] <= len(text) <= bounds[1]


# ---------------------------------------------------------------- companies
def acronym(words):
    """Initials of the capitalised words, leaving out the legal form."""
    letters = [w[0] for w in words
               if w[0].isalpha() and w[0].isupper() and w not in FORMS]
    return "".join(letters).upper()


def company_name(rng, scarl, obsolete):
    """One company name and the words its short name may be made of."""
    kind, place, family = rng.pick(KINDS), rng.pick(PLACES), rng.pick(FAMILIES)
    vowel_place, first, form = rng.pick(VOWEL_PLACES), rng.pick(FIRST_NAMES), rng.pick(FORMS)
    if scarl:
        choices = [
            (f"Consorzio {place} s.c.a r.l.", "Consorzio", place),
            (f"Consorzio Trasporti {place} s.c.a r.l.", "Cons. Trasp.", place),
            (f"Mobilità {place} s.c.a r.l.", "Mobilità", place),
            (f"Consorzio dell'{vowel_place} s.c.a r.l.", "Consorzio", vowel_place),
            (f"Trasporti Integrati {place} s.c.a r.l.", "T.I.", place),
            (f"{place} Mobilità s.c.a r.l.", "Mobilità", place),
        ]
    elif obsolete:
        choices = [
            (f"Ditta {family} {first}", "Ditta", family),
            (f"{kind} {family} {first}", KIND_ABBREVIATION[kind], family),
            (f"{kind} F.lli {family} S.n.c.", KIND_ABBREVIATION[kind], family),
            (f"{kind} {place} {form}", KIND_ABBREVIATION[kind], place),
            (f"{family} {first} & C. S.a.s.", "", family),
            (f"Società {kind} {place} S.p.A.", KIND_ABBREVIATION[kind], place),
            (f"{kind} dell'{vowel_place} S.r.l.", KIND_ABBREVIATION[kind], vowel_place),
        ]
    else:
        choices = [
            (f"{kind} {place} S.r.l.", KIND_ABBREVIATION[kind], place),
            (f"{kind} {place} S.p.A.", KIND_ABBREVIATION[kind], place),
            (f"{family} Viaggi S.r.l.", "Viaggi", family),
            (f"{kind} {family} S.r.l.", KIND_ABBREVIATION[kind], family),
            (f"{kind} F.lli {family} S.n.c.", KIND_ABBREVIATION[kind], family),
            (f"{kind} dell'{vowel_place} S.r.l.", KIND_ABBREVIATION[kind], vowel_place),
            (f"Società {kind} {place} S.p.A.", KIND_ABBREVIATION[kind], place),
        ]
    return rng.pick(choices)


def short_name(rng, name, lead, core, used):
    """A short name of 3 to 17 characters not used before, or None."""
    words = name.replace("'", " ").split()
    candidates = [
        acronym(words),
        f"{lead} {core}".strip(),
        core.upper(),
        f"{core} Bus",
        core,
    ]
    start = rng.below(len(candidates))
    for k in range(len(candidates)):
        text = candidates[(start + k) % len(candidates)]
        if within(text, SHORT_NAME_LEN) and text not in used:
            used.add(text)
            return text
    return None


def build_companies():
    rng = Lcg(SEED)
    # Flag combination of ids 1..209; the placeholder takes one (0, 0) slot.
    slots = []
    for flags, (rows, _) in sorted(COMPANY_SHAPE.items()):
        slots += [flags] * (rows - (1 if flags == (0, 0) else 0))
    rng.shuffle(slots)
    ids_by_flags = {}
    for cid, flags in enumerate(slots, 1):
        ids_by_flags.setdefault(flags, []).append(cid)
    with_short = set()
    for flags, (_, shorts) in COMPANY_SHAPE.items():
        ids = list(ids_by_flags[flags])
        rng.shuffle(ids)
        with_short.update(ids[:shorts])

    # A few fixed entries keep the name lengths near both ends of the range
    # and give the one name registered twice: a company closed and later
    # registered again under the same name with a new id.
    fixed = {
        ids_by_flags[(0, 1)][4]: ("VBL", "", "VBL"),
        ids_by_flags[(0, 0)][10]: ("Autoservizi Intercomunali Valdora S.p.A.", "Autoserv.", "Valdora"),
    }
    twice = ("Autolinee Sant'Ilario d'Ombrano S.r.l.", "Autol.", "Sant'Ilario")
    fixed[ids_by_flags[(0, 1)][20]] = twice
    fixed[ids_by_flags[(0, 0)][30]] = twice

    names = {COMPANY_PLACEHOLDER[1]} | {entry[0] for entry in fixed.values()}
    shorts_used = set()
    rows = [COMPANY_PLACEHOLDER]
    for cid, (scarl, obsolete) in enumerate(slots, 1):
        if cid in fixed:
            name, lead, core = fixed[cid]
        else:
            while True:
                name, lead, core = company_name(rng, scarl, obsolete)
                if within(name, COMPANY_NAME_LEN) and name not in names:
                    break
            names.add(name)
        short = ""
        if cid in with_short:
            short = short_name(rng, name, lead, core, shorts_used)
            if short is None:
                sys.exit(f"no short name for {name!r}")
        rows.append((cid, name, scarl, obsolete, short))
    return rows


# ---------------------------------------------------------------- public bodies
def place_name(rng):
    """A fictional municipality name."""
    kind = rng.below(5)
    if kind == 0:
        return rng.pick(PLACES)
    if kind == 1:
        return rng.pick(PREFIXES) + rng.pick(ROOTS)
    if kind == 2:
        return f"{rng.pick(PLACES)} {rng.pick(QUALIFIERS)}"
    if kind == 3:
        return f"San {rng.pick(SAINTS)} {rng.pick(SAINT_PLACES)}"
    return f"Sant'{rng.pick(VOWEL_SAINTS)} {rng.pick(SAINT_PLACES)}"


def valley_name(rng):
    river = rng.pick(RIVERS)
    article = "dell'" if river[0] in "AEIOU" else "del "
    return rng.pick([f"Valle {article}{river}", f"Val {river}",
                     f"dell'Alto {river}", f"della Val {river}",
                     f"Alta Valle {article}{river}"])


def body_name(rng):
    kind = rng.below(60)
    if kind == 0:
        return f"Provincia di {rng.pick(PLACES)}"
    if kind < 5:
        return f"Comunità Montana {valley_name(rng)}"
    if kind < 9:
        return f"Unione dei Comuni {valley_name(rng)}"
    if kind == 9:
        return f"Consorzio Intercomunale {rng.pick(PLACES)}"
    if kind == 10:
        return f"Agenzia per la Mobilità di {rng.pick(PLACES)}"
    if kind < 13:
        return f"Città di {rng.pick(PLACES)}"
    return f"Comune di {place_name(rng)}"


def build_bodies():
    rng = Lcg(SEED + 1)
    flags = [1] * BODIES_OBSOLETE + [0] * (BODY_ROWS - 1 - BODIES_OBSOLETE)
    rng.shuffle(flags)
    # One body per place and per valley: "Città di X" is the title of the
    # municipality "Comune di X", and "Val X", "della Val X", "Valle del X"
    # all name the valley of the X.
    def key(name):
        name = name.replace("Città di ", "Comune di ", 1)
        for form in ("Alta Valle dell'", "Alta Valle del ", "Valle dell'", "Valle del ",
                     "della Val ", "Val "):
            name = name.replace(form, "Valle ", 1)
        return name

    names = {BODY_PLACEHOLDER[1]}
    rows = [BODY_PLACEHOLDER]
    for bid, obsolete in enumerate(flags, 1):
        while True:
            name = body_name(rng)
            if within(name, BODY_NAME_LEN) and key(name) not in names:
                break
        names.add(key(name))
        rows.append((bid, name, obsolete))
    return rows


# ---------------------------------------------------------------- lots
def build_lots():
    rng = Lcg(SEED + 2)
    areas = set()
    rows = [LOT_PLACEHOLDER]
    for lid in range(1, LOT_ROWS):
        while True:
            place, vowel_place, river = rng.pick(PLACES), rng.pick(VOWEL_PLACES), rng.pick(RIVERS)
            area = rng.pick([f"Bacino di {place}", f"Area urbana di {place}",
                             f"Extraurbano {place}", f"Bacino dell'{vowel_place}",
                             f"Val {river}", f"Città di {place}",
                             f"Valle del {river}" if river[0] not in "AEIOU" else f"Valle dell'{river}"])
            # Each lot covers its own area.
            name = f"Lotto {lid} - {area}"
            if within(name, LOT_NAME_LEN) and area not in areas:
                break
        areas.add(area)
        rows.append((lid, name))
    return rows


# ---------------------------------------------------------------- files
def render(header, rows):
    lines = [header] + ["\t".join(str(v) for v in row) for row in rows]
    return ("\n".join(lines) + "\n").encode("utf-8")


def generated():
    return {
        "aziende.tsv": render(COMPANY_HEADER, build_companies()),
        "enti.tsv": render(BODY_HEADER, build_bodies()),
        "lotti.tsv": render(LOT_HEADER, build_lots()),
    }


def read_rows(path, header, problems):
    """The rows of one file as lists of texts; format faults go to problems."""
    name = os.path.basename(path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        problems.append(f"{name}: cannot read: {e.strerror}")
        return []
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.append(f"{name}: not UTF-8 at byte {e.start}")
        return []
    if "\r" in text:
        problems.append(f"{name}: carriage return found (lines must end with LF only)")
        text = text.replace("\r\n", "\n")
    if not text.endswith("\n"):
        problems.append(f"{name}: last line does not end with a newline")
    if not unicodedata.is_normalized("NFC", text):
        problems.append(f"{name}: text is not in Unicode NFC form")
    lines = text.rstrip("\n").split("\n")
    if lines[0] != header:
        problems.append(f"{name}: header is {lines[0]!r}, expected {header!r}")
    width = header.count("\t") + 1
    rows = []
    for number, line in enumerate(lines[1:], 2):
        where = f"{name}:{number}"
        if not line.strip() or line.startswith("#"):
            problems.append(f"{where}: blank or '#' line (the build would skip it)")
            continue
        fields = line.split("\t")
        if len(fields) != width:
            problems.append(f"{where}: {len(fields)} fields, expected {width}")
            continue
        for value in fields:
            if value != value.strip() or "  " in value:
                problems.append(f"{where}: value {value!r} has stray blanks")
            if any(unicodedata.category(c) == "Cc" for c in value):
                problems.append(f"{where}: value {value!r} has a control character")
        rows.append((number, fields))
    return rows


def check_ids(name, rows, problems):
    for expected, (number, fields) in enumerate(rows):
        if fields[0] != str(expected):
            problems.append(f"{name}:{number}: id {fields[0]!r}, expected {expected} "
                            f"(ids must be contiguous from 0)")
            return False
    return True


def check_flags(name, rows, columns, problems):
    ok = True
    for number, fields in rows:
        for col in columns:
            if fields[col] not in ("0", "1"):
                problems.append(f"{name}:{number}: flag {fields[col]!r} is not 0 or 1")
                ok = False
    return ok


def check_names(name, rows, bounds, problems, what="name", col=1, optional=False):
    for number, fields in rows:
        value = fields[col]
        if optional and value == "":
            continue
        if not within(value, bounds):
            problems.append(f"{name}:{number}: {what} {value!r} has {len(value)} characters, "
                            f"expected {bounds[0]} to {bounds[1]}")


def check_variety(name, names, problems):
    accented = sum(1 for n in names if ACCENTED & set(n))
    apostrophe = sum(1 for n in names if "'" in n)
    if accented < MIN_ACCENTED:
        problems.append(f"{name}: {accented} names with an accented letter, expected at least {MIN_ACCENTED}")
    if apostrophe < MIN_APOSTROPHE:
        problems.append(f"{name}: {apostrophe} names with an apostrophe, expected at least {MIN_APOSTROPHE}")
    return accented, apostrophe


def check_companies(path, problems, report):
    name = os.path.basename(path)
    rows = read_rows(path, COMPANY_HEADER, problems)
    if len(rows) != COMPANY_ROWS:
        problems.append(f"{name}: {len(rows)} rows, expected {COMPANY_ROWS}")
    if not rows or not check_ids(name, rows, problems) or not check_flags(name, rows, (2, 3), problems):
        return
    if tuple(rows[0][1]) != tuple(str(v) for v in COMPANY_PLACEHOLDER):
        problems.append(f"{name}: row 0 is {rows[0][1]!r}, expected the placeholder "
                        f"{list(str(v) for v in COMPANY_PLACEHOLDER)!r}")
    counts = {}
    for _, fields in rows:
        flags = (int(fields[2]), int(fields[3]))
        total, shorts = counts.get(flags, (0, 0))
        counts[flags] = (total + 1, shorts + (fields[4] != ""))
    for flags in sorted(set(counts) | set(COMPANY_SHAPE)):
        got, want = counts.get(flags, (0, 0)), COMPANY_SHAPE.get(flags, (0, 0))
        if got != want:
            problems.append(f"{name}: scarl {flags[0]}/obsoleta {flags[1]}: {got[0]} rows with "
                            f"{got[1]} short names, expected {want[0]} rows with {want[1]}")
    check_names(name, rows, COMPANY_NAME_LEN, problems)
    check_names(name, rows, SHORT_NAME_LEN, problems, "short name", col=4, optional=True)
    seen = {}
    for _, fields in rows:
        seen.setdefault(fields[1], []).append(int(fields[0]))
    repeated = {n: ids for n, ids in seen.items() if len(ids) > 1}
    if len(repeated) != 1 or any(len(ids) != 2 for ids in repeated.values()):
        problems.append(f"{name}: names under more than one id: {repeated!r}; "
                        f"expected exactly one name under exactly two ids")
    accented, apostrophe = check_variety(name, [f[1] for _, f in rows], problems)
    combos = ", ".join(f"scarl {s}/obsoleta {o}: {t} ({k} short)"
                       for (s, o), (t, k) in sorted(counts.items()))
    twice = "; ".join(f"{n!r} under ids {ids}" for n, ids in repeated.items())
    report.append(f"{name}: {len(rows)} rows, ids 0..{len(rows) - 1}; {combos}; "
                  f"name lengths {min(len(f[1]) for _, f in rows)}..{max(len(f[1]) for _, f in rows)}; "
                  f"repeated: {twice}; {accented} accented, {apostrophe} with apostrophe")


def check_bodies(path, problems, report):
    name = os.path.basename(path)
    rows = read_rows(path, BODY_HEADER, problems)
    if len(rows) != BODY_ROWS:
        problems.append(f"{name}: {len(rows)} rows, expected {BODY_ROWS}")
    if not rows or not check_ids(name, rows, problems) or not check_flags(name, rows, (2,), problems):
        return
    if tuple(rows[0][1]) != tuple(str(v) for v in BODY_PLACEHOLDER):
        problems.append(f"{name}: row 0 is {rows[0][1]!r}, expected the placeholder")
    obsolete = sum(1 for _, f in rows if f[2] == "1")
    if obsolete != BODIES_OBSOLETE or len(rows) - obsolete != BODY_ROWS - BODIES_OBSOLETE:
        problems.append(f"{name}: obsoleto 1 on {obsolete} and 0 on {len(rows) - obsolete} rows, "
                        f"expected {BODIES_OBSOLETE} and {BODY_ROWS - BODIES_OBSOLETE}")
    check_names(name, rows, BODY_NAME_LEN, problems)
    names = [f[1] for _, f in rows]
    if len(set(names)) != len(names):
        problems.append(f"{name}: names repeated: "
                        f"{sorted({n for n in names if names.count(n) > 1})!r}")
    accented, apostrophe = check_variety(name, names, problems)
    report.append(f"{name}: {len(rows)} rows, ids 0..{len(rows) - 1}; obsoleto 1: {obsolete}, "
                  f"0: {len(rows) - obsolete}; name lengths {min(map(len, names))}..{max(map(len, names))}, "
                  f"all distinct; {accented} accented, {apostrophe} with apostrophe")


def check_lots(path, problems, report):
    name = os.path.basename(path)
    rows = read_rows(path, LOT_HEADER, problems)
    if len(rows) != LOT_ROWS:
        problems.append(f"{name}: {len(rows)} rows, expected {LOT_ROWS}")
    if not rows or not check_ids(name, rows, problems):
        return
    if tuple(rows[0][1]) != tuple(str(v) for v in LOT_PLACEHOLDER):
        problems.append(f"{name}: row 0 is {rows[0][1]!r}, expected the placeholder")
    check_names(name, rows, LOT_NAME_LEN, problems)
    names = [f[1] for _, f in rows]
    if len(set(names)) != len(names):
        problems.append(f"{name}: names repeated")
    report.append(f"{name}: {len(rows)} rows, ids 0..{len(rows) - 1}; "
                  f"name lengths {min(map(len, names))}..{max(map(len, names))}, all distinct")


def check(directory):
    problems, report = [], []
    check_companies(os.path.join(directory, "aziende.tsv"), problems, report)
    check_bodies(os.path.join(directory, "enti.tsv"), problems, report)
    check_lots(os.path.join(directory, "lotti.tsv"), problems, report)
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f"{len(problems)} registry rule(s) violated", file=sys.stderr)
        return 1
    for line in report:
        print(line)
    stand_in = generated()
    same = all(open(os.path.join(directory, f), "rb").read() == data
               for f, data in stand_in.items())
    print("all registry rules hold; the files are "
          + ("the generated stand-in" if same else "not the generated stand-in (replaced registry)"))
    return 0


def main(argv):
    args = argv[1:]
    checking = bool(args) and args[0] == "--check"
    if checking:
        args = args[1:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.exit(__doc__)
    directory = args[0] if args else HERE
    if checking:
        return check(directory)
    for name, data in generated().items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
