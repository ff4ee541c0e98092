#!/usr/bin/env python3
"""Builds data/spatial_ref_sys.tsv from the PROJ.4 4.7.0 `epsg` init file.

    make_spatial_ref_sys.py EPSG_FILE            writes the dataset to stdout
    make_spatial_ref_sys.py EPSG_FILE --check TSV  exits 1 unless TSV is exactly
                                                 what EPSG_FILE gives

Each entry of the init file is a comment line "# NAME" followed by a line
"<CODE> PARAMETERS <>". It becomes srid = CODE, auth_name "epsg",
auth_srid = CODE, ref_sys_name = NAME, proj4text = PARAMETERS without the
trailing blanks and the empty angle brackets; inner blanks stay as they are.
Entries keep the order of the file.
"""
import re
import sys

ENTRY = re.compile(r"^<(\d+)> (.*?)\s*<>\s*$")


def parse(path):
    rows = []
    name = None
    with open(path, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#"):
                name = line[1:].strip()
                continue
            if not line.strip():
                continue
            m = ENTRY.match(line)
            if not m or name is None:
                sys.exit(f"{path}:{lineno}: unexpected line: {line!r}")
            code, params = int(m.group(1)), m.group(2)
            if "\t" in name or "\t" in params:
                sys.exit(f"{path}:{lineno}: tab in entry {code}")
            rows.append((code, name, params))
            name = None
    return rows


def render(rows):
    out = ["srid\tauth_name\tauth_srid\tref_sys_name\tproj4text"]
    out += [f"{c}\tepsg\t{c}\t{n}\t{p}" for c, n, p in rows]
    return "\n".join(out) + "\n"


def sanity(rows):
    codes = [c for c, _, _ in rows]
    problems = []
    if len(rows) != 3718:
        problems.append(f"{len(rows)} entries, expected 3718")
    if len(set(codes)) != len(codes):
        problems.append("repeated codes")
    if not all(p.endswith("+no_defs") for _, _, p in rows):
        problems.append("a parameter string does not end in +no_defs")
    by_code = {c: (n, p) for c, n, p in rows}
    if by_code.get(3003) != ("Monte Mario / Italy zone 1",
                             "+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=1500000 +y_0=0 +ellps=intl +units=m +no_defs"):
        problems.append("entry 3003 differs from the expected one")
    return problems


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--check"):
        sys.exit(__doc__)
    rows = parse(argv[1])
    problems = sanity(rows)
    if problems:
        sys.exit("; ".join(problems))
    text = render(rows)
    if len(argv) == 2:
        sys.stdout.write(text)
        return 0
    with open(argv[3], encoding="utf-8", newline="") as f:
        current = f.read()
    if current != text:
        print(f"{argv[3]} differs from what {argv[1]} gives", file=sys.stderr)
        return 1
    print(f"{argv[3]}: {len(rows)} entries, identical to {argv[1]}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
