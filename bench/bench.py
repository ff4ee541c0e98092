#!/usr/bin/env python3
"""Benchmark of a whole conversion against its lower bounds, on one generated
document, in one run:

  * the conversion (vetrix -x -d), the same with the OrxTxt export (-t), and
    with the GTFS feed (-g): its stage time as a fraction of that whole
    conversion, and its peak RSS against the run without -g; likewise with
    the NeTEx document (-n);
  * per stage (setup, load, rebuild, expansion, export), from the times at
    which the progress lines arrive;
  * the parse bound: an Expat parse of the same file, same 512-byte reads,
    handlers that only touch the attributes;
  * the insert bound: SQLite inserting the same rows into the same schema with
    prepared statements, one transaction per table, without and with the
    SpatiaLite geometry columns and spatial indexes;
  * the export floor: the same seven text files from the same queries,
    written by the plainest writer (bench/export_floor.cpp), against the
    text part of the export stage (its first progress line to QV_NODI's);
    the floor's files must equal the export's byte for byte;
  * peak RSS, rows per second, MB/s of XML;
  * the engine floor of the same database (bench/insert_bound.cpp, "floor"):
    for the load, the parse bound plus the row-by-row inserts of every table
    but tpl_giorni; for the expansion, the tpl_giorni rows inserted set-wise
    in their final order into the real table (its key and NOT NULL checks)
    plus idx_giorni_data built once with the fastest of a few sorter
    settings; each stage and the whole conversion against it;
  * the comparison (vetrix --compare) of the converted plan with a second
    delivery of it (the same document with changes planted throughout:
    stops moved and renamed, section lines moved, timetables shifted, trips
    dropped, added and moved, periods changed), right after the conversion
    in every repetition: its time against that conversion's (target <= 0.5)
    and its peak RSS, and the comparison of the plan with itself;
  * the conversion with every export and the report (-t -g -n --qgis-project
    -r), right after the conversion alone in every repetition: its time
    against that conversion's (target <= 1.15 on the region preset) and its
    peak RSS above it (target <= 64 MB);
  * last line: the ratio conversion / (parse bound + insert bound with spatial).

Every figure is the median of --reps repetitions. Before every timed run the
page cache is written back (sync), so that no run pays for the writeback of
the files an earlier one left.

  python3 bench/bench.py --preset province [--preset region] [--level 2] [--reps 3] [--build DIR]
                         [--old BINARY [--old-differs FILE ...]] [--baseline BINARY] [--compare-only]

With --compare-only each repetition runs only the conversion and the
comparisons after it.

With several presets the repetitions alternate between them, and the report
adds, for each pair, the time ratio against the size ratio (linearity): in
each repetition the conversions of all presets run back to back, before any
other measurement, and the time ratio is the median of those adjacent pairs.

With --baseline BINARY the conversion of an older binary runs right after
the benchmarked one in every repetition, and the report adds its figures
and the ratios of the two (before/after in the same run).

With --old BINARY the report ends with the content check of the benchmarked
binary against that older one (bench/content_check.py: every table with its
rowids, the sqlite_master rows, the output and the OrxTxt files), on the
benchmark's documents, both example documents, the fuzz seeds and the corpus
of the last fuzz run (fuzz-out/corpus) when there is one. --old-differs
FILE names an OrxTxt file whose format changed on purpose since --old: its
difference is counted, not failed.
"""
import argparse
import filecmp
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import content_check  # noqa: E402

STAGE_MARKS = [  # (stage, the progress line that ends it)
    ("setup", "\talimentazione tavola TPL_COMUNICAZIONE ..."),
    ("load", None),  # ends at the rebuild or at the expansion, whichever comes
    ("rebuild", "\talimentazione tavola TPL_GIORNI ..."),
    ("expansion", "Generazione DB SpatiaLite terminata"),
    ("export", "Generazione files OrxTxt terminata"),
]


def build(build_dir):
    if not os.path.exists(os.path.join(build_dir, "vetrix")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DVETRIX_TESTS=OFF",
                        "-DVETRIX_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 2)], check=True,
                   stdout=subprocess.DEVNULL)


def settled():
    """Writes back what earlier runs left in the page cache, before a timed run, so that no run pays for
    another's files (a run of a region writes gigabytes; their writeback would throttle the next one's writes)."""
    os.sync()


def run_timed(cmd, statuses=(0,)):
    """Runs cmd; returns (seconds, peak RSS in KB, [(time, stdout line)])."""
    settled()
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
    lines = []
    for line in proc.stdout:
        lines.append((time.monotonic() - start, line.rstrip("\n")))
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    if proc.returncode not in statuses or err.strip():
        sys.exit(f"{' '.join(cmd)} failed ({proc.returncode}): {err[:2000]}")
    return seconds, usage.ru_maxrss, lines


def stage_times(lines, total):
    at = {}
    for t, line in lines:
        for stage, mark in STAGE_MARKS:
            if mark and line == mark and stage not in at:
                at[stage] = t
        if line.startswith("\tricostruzione geometrie") and "load" not in at:
            at["load"] = t
    if "load" not in at and "rebuild" in at:
        at["load"] = at["rebuild"]
    if "rebuild" not in at:
        at["rebuild"] = at.get("load", 0)
    ends = [at.get(s, total) for s, _ in STAGE_MARKS]
    out, prev = {}, 0.0
    for (stage, _), end in zip(STAGE_MARKS, ends):
        out[stage] = max(0.0, end - prev)
        prev = max(prev, end)
    return out


def gtfs_stage(lines, total):
    """Seconds from the database's closing line to the GTFS closing line."""
    start = next((t for t, line in lines if line == "Generazione DB SpatiaLite terminata"), None)
    end = next((t for t, line in lines if line == "Generazione files GTFS terminata"), None)
    if start is None or end is None:
        sys.exit("the run with -g did not close its GTFS stage")
    return end - start


def netex_stage(lines):
    """Seconds from the database's closing line to the NeTEx closing line."""
    at = {line: t for t, line in reversed(lines)}
    if "Generazione file NeTEx terminata" not in at:
        sys.exit("the run with -n did not close its NeTEx stage")
    return at["Generazione file NeTEx terminata"] - at["Generazione DB SpatiaLite terminata"]


def text_export_time(lines):
    """Seconds from the database's closing line to the first shapefile's progress line."""
    at = {}
    for t, line in lines:
        at.setdefault(line, t)
    return at["\tgenerazione QV_NODI.SHP"] - at["Generazione DB SpatiaLite terminata"]


def export_floor(tools, work):
    """Runs the export floor on the database just exported; checks its files against the export's."""
    floor_dir = os.path.join(work, "floor")
    os.makedirs(floor_dir, exist_ok=True)
    settled()
    out = subprocess.run([os.path.join(tools, "export_floor"), os.path.join(work, "txt.sqlite"), floor_dir],
                         check=True, capture_output=True, text=True)
    for name in sorted(os.listdir(floor_dir)):
        if not filecmp.cmp(os.path.join(floor_dir, name), os.path.join(work, "orxtxt", name), shallow=False):
            sys.exit(f"export floor: {name} differs from the export's")
    return float(out.stdout.split()[-1])


def median(values):
    return statistics.median(values)


def fresh_db(work, name):
    """The path of database `name` in `work`, with any earlier file and journal removed."""
    path = os.path.join(work, name)
    for suffix in ("", "-journal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    return path


def measure_conversion(vetrix, work, doc, results, name="conv.sqlite"):
    """The conversion (-x -d) of one document: time, peak RSS and its stage times."""
    s, rss, lines = run_timed([vetrix, "-x", doc, "-d", fresh_db(work, name)])
    results["conv"].append(s)
    results["conv_rss"].append(rss)
    results["conv_stages"].append(stage_times(lines, s))


def measure_all_exports(vetrix, work, doc, results):
    """The conversion with every export and the report (-t -g -n --qgis-project -r): time and peak RSS."""
    out = os.path.join(work, "all-exports")
    os.makedirs(out, exist_ok=True)
    s, rss, _ = run_timed([vetrix, "-x", doc, "-d", fresh_db(work, "all.sqlite"), "-t", os.path.join(out, "orxtxt"),
                           "-g", os.path.join(out, "gtfs"), "--gtfs-url", "https://bench.example.org",
                           "-n", os.path.join(out, "netex.xml"), "--qgis-project", os.path.join(out, "plan.qgz"),
                           "-r", os.path.join(out, "report.csv")])
    results["all"].append(s)
    results["all_rss"].append(rss)
    fresh_db(work, "all.sqlite")


def report_all_exports(results):
    """Prints the conversion with every export against the conversion alone of the same repetitions."""
    pairs = [a / c for a, c in zip(results["all"], results["conv"])]
    extra = [(a - c) / 1024 for a, c in zip(results["all_rss"], results["conv_rss"])]
    print(f"all exports (-t -g -n --qgis-project -r): {median(results['all']):8.2f} s   peak RSS "
          f"{median(results['all_rss']) / 1024:7.1f} MB; against the conversion alone, each repetition " +
          " ".join(f"{v:.2f}" for v in pairs) + f"; median {median(pairs):.2f}x (target <= 1.15), "
          f"peak RSS {median(extra):+.1f} MB (target <= +64)")


def plant_delivery(src, dst):
    """Writes a second delivery of document `src` to `dst`, streamed: every
    100th stop moved 5 m, every 250th renamed; every 100th section's line
    moved 20 m at one vertex; every 50th standard trip one minute later from
    its third stop on; every 40th trip dropped, every 60th leaving five
    minutes later, every 30th without its exclusion periods, every 83rd
    copied as a new trip; a new reception date."""
    import re
    stops = sections = std_trips = trips = 0
    points = None  # the points read of a section to move, while its first offset is to come
    shifting = dropping = False
    copy = None
    with open(src, encoding="utf-8") as f, open(dst, "w", encoding="utf-8") as out:
        for line in f:
            if line.startswith("<OrxXml "):
                line = re.sub(r'data="[^"]*"', 'data="01/03/2026"', line, count=1)
            elif "<Fmt " in line:
                stops += 1
                if stops % 100 == 0:
                    line = re.sub(r' x="([0-9.]+)"', lambda m: f' x="{float(m.group(1)) + 5:.2f}"', line, count=1)
                if stops % 250 == 0:
                    line = line.replace('" ubic=', ' bis" ubic=', 1)
            elif "<Trt " in line:
                sections += 1
                points = 0 if sections % 100 == 0 else None
            elif points is not None and "<Pt " in line:
                points += 1
                if points == 2:  # the first offset (the first point is absolute)
                    line = re.sub(r' x="(-?[0-9.]+)"', lambda m: f' x="{float(m.group(1)) + 20:.2f}"', line, count=1)
                    points = None
            elif "<CorsaStd " in line:
                std_trips += 1
                shifting = std_trips % 50 == 0
            elif shifting and "<StdFmt " in line:
                if int(re.search(r'sub="(\d+)"', line).group(1)) >= 3:
                    line = re.sub(r'(arriva|parte)="(\d+)"', lambda m: f'{m.group(1)}="{int(m.group(2)) + 1}"', line)
            elif "<Corsa " in line:
                trips += 1
                dropping = trips % 40 == 0
                if trips % 60 == 0:
                    def later(m):
                        h, mi = int(m.group(1)), int(m.group(2)) + 5
                        return f'parte="{(h + mi // 60) % 24:02d}:{mi % 60:02d}"'
                    line = re.sub(r'parte="(\d\d):(\d\d)"', later, line, count=1)
                copy = [] if trips % 83 == 0 else None
            if copy is not None and not dropping:
                copy.append(line)
            if not dropping and not (trips % 30 == 0 and "<Periodo " in line and 'excl="S"' in line):
                out.write(line)
            if "</Corsa>" in line:
                if copy:
                    first = re.sub(r'<Corsa id="(\d+)"', lambda m: f'<Corsa id="{int(m.group(1)) + 5000000}"', copy[0])
                    out.write("".join([first] + copy[1:]))
                dropping, copy = False, None


def measure_comparison(vetrix, work, second, results):
    """The comparison of the plan just converted with its second delivery, and with itself."""
    conv = os.path.join(work, "conv.sqlite")
    s, rss, lines = run_timed([vetrix, "--compare", conv, second, "-r", os.path.join(work, "changes.csv")], (3,))
    results.setdefault("compare", []).append(s)
    results.setdefault("compare_rss", []).append(rss)
    results.setdefault("compare_changes", []).append(lines[-1][1] if lines else "")
    s, rss, _ = run_timed([vetrix, "--compare", conv, conv])
    results.setdefault("compare_same", []).append(s)
    results.setdefault("compare_same_rss", []).append(rss)


def report_comparison(results):
    conv, comp = results["conv"], results["compare"]
    pairs = [c / v for c, v in zip(comp, conv)]
    print(f"comparison (--compare) with a second delivery: {median(comp):8.2f} s   peak RSS "
          f"{median(results['compare_rss']) / 1024:7.1f} MB   ({results['compare_changes'][-1].strip()})")
    print(f"  comparison / conversion: each repetition " + " ".join(f"{v:.3f}" for v in pairs) +
          f"; median {median(pairs):.3f} (target <= 0.5)")
    print(f"comparison of the plan with itself:            {median(results['compare_same']):8.2f} s   peak RSS "
          f"{median(results['compare_same_rss']) / 1024:7.1f} MB")


def table_seconds(output):
    """{table: seconds} from insert_bound's per-table lines."""
    times = {}
    for line in output.splitlines():
        fields = line.split("\t")
        if len(fields) == 3:
            times[fields[0]] = float(fields[2])
    return times


def measure_once(vetrix, tools, work, doc, empty, results, stages):
    """One repetition of every other measurement on one document, after its conversion."""

    def db(name):
        return fresh_db(work, name)

    s, _, _ = run_timed([vetrix, "-x", empty, "-d", db("empty.sqlite")])
    results["empty"].append(s)
    settled()
    out = subprocess.run([os.path.join(tools, "parse_bound"), doc], check=True, capture_output=True, text=True)
    results["parse"].append(float(out.stdout.split()[-1]))
    for kind in ("spatial", "plain"):
        settled()
        out = subprocess.run([os.path.join(tools, "insert_bound"), os.path.join(work, "conv.sqlite"),
                              db(f"bound-{kind}.sqlite"), kind], check=True, capture_output=True, text=True)
        results[kind].append(float(out.stdout.split()[-1]))
        if kind == "spatial":
            # The bound of the load: every table but the derived tpl_giorni.
            results["spatial_load"].append(results[kind][-1] - table_seconds(out.stderr).get("tpl_giorni", 0))
    settled()
    out = subprocess.run([os.path.join(tools, "insert_bound"), os.path.join(work, "conv.sqlite"),
                          db("bound-floor.sqlite"), "floor"], check=True, capture_output=True, text=True)
    times = table_seconds(out.stderr)
    results["floor_days_insert"].append(times.pop("tpl_giorni"))
    results["floor_days_index"].append(times.pop("idx_giorni_data"))
    results["floor_other"].append(sum(times.values()))
    s, rss, lines = run_timed([vetrix, "-x", doc, "-d", db("txt.sqlite"), "-t", os.path.join(work, "orxtxt")])
    results["txt"].append(s)
    results["txt_rss"].append(rss)
    stages.append(stage_times(lines, s))
    results["text_export"].append(text_export_time(lines))
    results["floor"].append(export_floor(tools, work))
    s, rss, lines = run_timed([vetrix, "-x", doc, "-d", db("gtfs.sqlite"), "-g", os.path.join(work, "gtfs"),
                               "--gtfs-url", "https://bench.example.org"])
    results["gtfs"].append(s)
    results["gtfs_rss"].append(rss)
    results["gtfs_stage"].append(gtfs_stage(lines, s))
    s, rss, lines = run_timed([vetrix, "-x", doc, "-d", db("netex.sqlite"), "-n", os.path.join(work, "netex.xml")])
    results.setdefault("netex", []).append(s)
    results.setdefault("netex_rss", []).append(rss)
    results.setdefault("netex_stage", []).append(netex_stage(lines))
    results.setdefault("netex_bytes", []).append(os.path.getsize(os.path.join(work, "netex.xml")))
    db("netex.sqlite")
    # The databases of a region take gigabytes; keep only the last ones.
    for name in ("txt.sqlite", "gtfs.sqlite", "bound-plain.sqlite", "bound-spatial.sqlite", "bound-floor.sqlite",
                 "baseline.sqlite"):
        db(name)


def report(doc_info, results, stages):
    size, rows = doc_info
    conv, txt = median(results["conv"]), median(results["txt"])
    parse, plain, spatial = median(results["parse"]), median(results["plain"]), median(results["spatial"])
    print(f"conversion (-x -d):            {conv:8.2f} s   peak RSS {median(results['conv_rss']) / 1024:7.1f} MB")
    print(f"conversion with export (-t):   {txt:8.2f} s   peak RSS {median(results['txt_rss']) / 1024:7.1f} MB")
    gtfs, stage = median(results["gtfs"]), median(results["gtfs_stage"])
    print(f"conversion with GTFS (-g):     {gtfs:8.2f} s   peak RSS {median(results['gtfs_rss']) / 1024:7.1f} MB "
          f"({(median(results['gtfs_rss']) - median(results['conv_rss'])) / 1024:+.1f} MB against no -g)")
    print(f"  GTFS stage {stage:.2f} s = {stage / gtfs:.3f} of the conversion with -g (each repetition " +
          " ".join(f"{g / t:.3f}" for g, t in zip(results["gtfs_stage"], results["gtfs"])) + "; target < 0.15)")
    netex, netex_stage_s = median(results["netex"]), median(results["netex_stage"])
    print(f"conversion with NeTEx (-n):    {netex:8.2f} s   peak RSS {median(results['netex_rss']) / 1024:7.1f} MB "
          f"({(median(results['netex_rss']) - median(results['conv_rss'])) / 1024:+.1f} MB against no -n), "
          f"document {median(results['netex_bytes']) / 1e6:.1f} MB")
    print(f"  NeTEx stage {netex_stage_s:.2f} s = {netex_stage_s / netex:.3f} of the conversion with -n (each "
          "repetition " + " ".join(f"{n / t:.3f}" for n, t in zip(results["netex_stage"], results["netex"])) +
          "; target <= 0.2)")
    print(f"setup stages (empty document): {median(results['empty']):8.3f} s")
    for stage, _ in STAGE_MARKS:
        print(f"  stage {stage:10s}             {median([s[stage] for s in stages]):8.2f} s")
    print(f"parse bound (Expat, 512 B):    {parse:8.2f} s   {size / 1e6 / parse:7.1f} MB/s")
    print(f"insert bound, plain schema:    {plain:8.2f} s")
    print(f"insert bound, spatial schema:  {spatial:8.2f} s")
    text_export, floor = median(results["text_export"]), median(results["floor"])
    print(f"text export (seven files):     {text_export:8.2f} s")
    print(f"export floor (plain writer):   {floor:8.2f} s")
    print("each repetition: export / floor " +
          " ".join(f"{e / f:.2f}" for e, f in zip(results["text_export"], results["floor"])))
    print(f"ratio text export / export floor: {text_export / floor:.2f}")
    load = median([s["load"] for s in stages])
    load_bound = parse + median(results["spatial_load"])
    print(f"load stage / (parse bound + insert bound without tpl_giorni): {load:.2f} / {load_bound:.2f} s = "
          f"{load / load_bound:.2f}")
    engine_floor(results)
    print(f"throughput: {rows / conv:,.0f} rows/s, {size / 1e6 / conv:.1f} MB/s of XML")
    per_rep = [c / (p + b) for c, p, b in zip(results["conv"], results["parse"], results["spatial"])]
    print("each repetition: conversion " + " ".join(f"{v:.2f}" for v in results["conv"]) +
          " s; bounds " + " ".join(f"{p + b:.2f}" for p, b in zip(results["parse"], results["spatial"])) +
          " s; ratio " + " ".join(f"{v:.2f}" for v in per_rep))
    ratio = conv / (parse + spatial)
    print(f"ratio conversion / (parse bound + insert bound with spatial): {ratio:.2f}")
    return ratio


def engine_floor(results):
    """Prints each stage of the conversion (-x -d) against the engine floor of the same repetition."""
    reps = list(zip(results["conv"], results["conv_stages"], results["parse"], results["floor_other"],
                    results["floor_days_insert"], results["floor_days_index"]))
    load_ratio = [st["load"] / (p + o) for _, st, p, o, _, _ in reps]
    days_ratio = [st["expansion"] / (i + x) for _, st, _, _, i, x in reps]
    # The stages without a floor (set-up, route rebuild) count as measured.
    whole_floor = [st["setup"] + st["rebuild"] + p + o + i + x for _, st, p, o, i, x in reps]
    whole_ratio = [c / f for (c, *_), f in zip(reps, whole_floor)]
    parse, other = median(results["parse"]), median(results["floor_other"])
    insert, index = median(results["floor_days_insert"]), median(results["floor_days_index"])
    conv_stage = {name: median([st[name] for st in results["conv_stages"]]) for name in ("load", "expansion")}
    print(f"engine floor, load (parse bound {parse:.2f} + inserts of the other tables {other:.2f}): "
          f"{parse + other:.2f} s; load stage {conv_stage['load']:.2f} s")
    print(f"engine floor, expansion (set-wise insert {insert:.2f} + idx_giorni_data {index:.2f}): "
          f"{insert + index:.2f} s; expansion stage {conv_stage['expansion']:.2f} s")
    print("each repetition: load / floor " + " ".join(f"{v:.2f}" for v in load_ratio) +
          "; expansion / floor " + " ".join(f"{v:.2f}" for v in days_ratio) +
          "; conversion / floor " + " ".join(f"{v:.2f}" for v in whole_ratio))
    print(f"ratio to the engine floor: load {median(load_ratio):.2f}, expansion {median(days_ratio):.2f}, "
          f"conversion {median(whole_ratio):.2f} (set-up and rebuild as measured, {median(whole_floor):.2f} s)")


def report_baseline(binary, results, base):
    """Prints the baseline's conversions against the benchmarked ones of the same repetitions."""
    bound = [p + b for p, b in zip(results["parse"], results["spatial"])]
    stage = {name: median([st[name] for st in base["conv_stages"]]) for name in ("load", "expansion")}
    print(f"baseline {binary}: conversion {median(base['conv']):.2f} s (load {stage['load']:.2f}, expansion "
          f"{stage['expansion']:.2f}), peak RSS {median(base['conv_rss']) / 1024:.1f} MB; ratio to the bound "
          f"{median([c / b for c, b in zip(base['conv'], bound)]):.2f}")
    for name, new, old in (("conversion", results["conv"], base["conv"]),
                           ("load", [st["load"] for st in results["conv_stages"]],
                            [st["load"] for st in base["conv_stages"]]),
                           ("expansion", [st["expansion"] for st in results["conv_stages"]],
                            [st["expansion"] for st in base["conv_stages"]])):
        pairs = [n / o for n, o in zip(new, old)]
        print(f"benchmarked / baseline, {name}: each repetition " + " ".join(f"{v:.2f}" for v in pairs) +
              f"; median {median(pairs):.2f}")


def check_content(old, new, docs, allowed=()):
    """Prints the content check of `new` against `old`; returns True when identical.

    `allowed` names OrxTxt files that are known to differ between the two
    binaries (a deliberate change of their format): their difference is
    counted and printed, not failed."""
    allowed_lines = {f"  {name} differs": name for name in allowed}
    tolerated = {}

    def check(doc):
        problems = []
        for p in content_check.compare(old, new, doc, True):
            if p in allowed_lines:
                tolerated[allowed_lines[p]] = tolerated.get(allowed_lines[p], 0) + 1
            else:
                problems.append(p)
        return problems

    # The seeds, and the corpus of the last fuzz run (scripts/fuzz.sh) when there is one.
    fuzz = sorted(glob.glob(os.path.join(ROOT, "tests", "fuzz", "seeds", "*")) +
                  glob.glob(os.path.join(ROOT, "fuzz-out", "corpus", "*")))
    examples = sorted(glob.glob(os.path.join(ROOT, "examples", "*.xml")))
    print(f"content check against {old}:")
    same = True
    for doc in docs + examples:
        problems = check(doc)
        print(("  DIFFERENT " if problems else "  identical ") + os.path.basename(doc))
        for p in problems:
            print("  " + p)
        same &= not problems
    different = []
    for doc in fuzz:
        problems = check(doc)
        if problems:
            different.append((doc, problems))
    print(f"  fuzz corpus and seeds: {len(fuzz) - len(different)} of {len(fuzz)} documents identical")
    # A few of the differing documents, each difference cut short.
    for doc, problems in different[:5]:
        print("  DIFFERENT " + os.path.relpath(doc, ROOT))
        for p in problems[:4]:
            print("  " + (p if len(p) <= 300 else p[:300] + " …"))
    if len(different) > 5:
        print(f"  … and {len(different) - 5} more")
    same &= not different
    for name, count in sorted(tolerated.items()):
        print(f"  {name} differs, as allowed by --old-differs, on {count} documents")
    print("content: " + ("identical" if same else "DIFFERENT"))
    return same


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--preset", action="append", choices=["town", "province", "region"],
                    help="may be given more than once (default: province)")
    ap.add_argument("--level", default="2", choices=["1", "2"])
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--workdir", default=None, help="where the documents and databases go (default: a temp dir)")
    ap.add_argument("--old", metavar="BINARY", help="older vetrix binary to check the content against")
    ap.add_argument("--baseline", metavar="BINARY",
                    help="older vetrix binary whose conversion (-x -d) runs right after the benchmarked one in "
                         "every repetition, for a before/after in the same run")
    ap.add_argument("--compare-only", action="store_true",
                    help="run only the conversions and the comparisons after them")
    ap.add_argument("--old-differs", metavar="FILE", action="append", default=[],
                    help="an OrxTxt file (e.g. QV_NODI.dbf) whose bytes are known to differ from --old's; "
                         "may be given more than once")
    args = ap.parse_args()
    presets = list(dict.fromkeys(args.preset or ["province"]))

    build(args.build)
    vetrix = os.path.join(args.build, "vetrix")
    tools = os.path.join(args.build, "bench")
    work = args.workdir or tempfile.mkdtemp(prefix="vetrix-bench-")
    os.makedirs(work, exist_ok=True)
    empty = os.path.join(work, "empty.xml")
    with open(empty, "w") as f:
        f.write('<OrxXml azienda="1" level="2.0" data="01/01/2026" inizio="01/01/2026" fine="31/12/2026" '
                'agente="bench" tipo="ORARIO" nro="1"/>\n')

    docs, info, seconds = {}, {}, {}
    for preset in presets:
        doc = os.path.join(work, f"{preset}-level{args.level}.xml")
        gen = subprocess.run([os.path.join(tools, "orxgen"), "--preset", preset, "--level", args.level, "-o", doc],
                             check=True, capture_output=True, text=True)
        counts = {}
        for line in gen.stdout.splitlines():
            name, _, value = line.partition("\t")
            if value.isdigit():
                counts[name] = int(value)
        size = counts.pop("document_bytes", os.path.getsize(doc))
        docs[preset] = doc
        info[preset] = (size, sum(counts.values()), counts.get("tpl_giorni", 0))
        os.makedirs(os.path.join(work, preset), exist_ok=True)
        # The second delivery the comparison reads, converted once.
        planted = os.path.join(work, f"{preset}-level{args.level}-second.xml")
        plant_delivery(doc, planted)
        seconds[preset] = fresh_db(os.path.join(work, preset), "second.sqlite")
        # (its moved stops and shifted times may draw plausibility warnings)
        subprocess.run([os.path.join(args.build, "vetrix"), "-x", planted, "-d", seconds[preset]], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # Repetitions alternate between the presets, so that a machine whose
    # speed drifts during the run slows them alike.
    results = {p: {k: [] for k in ("conv", "conv_rss", "conv_stages", "all", "all_rss", "txt", "txt_rss", "gtfs", "gtfs_rss",
                                   "gtfs_stage", "empty", "parse", "plain", "spatial", "text_export", "floor",
                                   "spatial_load", "floor_days_insert", "floor_days_index", "floor_other")}
               for p in presets}
    stages = {p: [] for p in presets}
    baseline = {p: {k: [] for k in ("conv", "conv_rss", "conv_stages")} for p in presets}
    for _ in range(args.reps):
        # The conversions back to back, so that the linearity pairs adjacent runs.
        for preset in presets:
            measure_conversion(vetrix, os.path.join(work, preset), docs[preset], results[preset])
            if not args.compare_only:
                measure_all_exports(vetrix, os.path.join(work, preset), docs[preset], results[preset])
            measure_comparison(vetrix, os.path.join(work, preset), seconds[preset], results[preset])
            if args.baseline:
                measure_conversion(args.baseline, os.path.join(work, preset), docs[preset], baseline[preset],
                                   "baseline.sqlite")
        for preset in presets:
            if not args.compare_only:
                measure_once(vetrix, tools, os.path.join(work, preset), docs[preset], empty, results[preset],
                             stages[preset])

    ratios = {}
    for preset in presets:
        size, rows, days = info[preset]
        print(f"document: {preset}, level {args.level}, {size / 1e6:.1f} MB, {rows:,} rows "
              f"({days:,} in tpl_giorni); {args.reps} repetitions, medians")
        if args.compare_only:
            print(f"conversion (-x -d):            {median(results[preset]['conv']):8.2f} s   peak RSS "
                  f"{median(results[preset]['conv_rss']) / 1024:7.1f} MB")
            report_comparison(results[preset])
            print()
            continue
        ratios[preset] = report((size, rows), results[preset], stages[preset])
        report_all_exports(results[preset])
        report_comparison(results[preset])
        if args.baseline:
            report_baseline(args.baseline, results[preset], baseline[preset])
        print()

    if len(presets) > 1 and not args.compare_only:
        # Cost against size for each pair, smaller document first: the time
        # ratio divided by the size ratio (1.0 is exactly linear).
        ordered = sorted(presets, key=lambda p: info[p][0])
        for small, large in zip(ordered, ordered[1:]):
            # Each pair ran back to back; the median of the pairs' ratios, not
            # a ratio of medians that may come from different repetitions.
            pairs = [b / a for a, b in zip(results[small]["conv"], results[large]["conv"])]
            t = median(pairs)
            print(f"{large} / {small}: conversion time ratio in each repetition (adjacent runs) " +
                  " ".join(f"{v:.2f}" for v in pairs))
            by_bytes = info[large][0] / info[small][0]
            by_rows = info[large][1] / info[small][1]
            print(f"{large} / {small}: conversion time x{t:.2f}; size x{by_bytes:.2f} in bytes, x{by_rows:.2f} in rows; "
                  f"time/size {t / by_bytes:.2f} (bytes), {t / by_rows:.2f} (rows)")
            rss = median(results[large]["txt_rss"]) / median(results[small]["txt_rss"])
            print(f"{large} / {small}: peak RSS with export x{rss:.2f}")
        print("ratio conversion / (parse bound + insert bound with spatial): " +
              ", ".join(f"{p} {ratios[p]:.2f}" for p in presets))

    if args.old:
        print()
        if not check_content(args.old, vetrix, [docs[p] for p in presets], args.old_differs):
            sys.exit(1)


if __name__ == "__main__":
    main()
