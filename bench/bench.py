#!/usr/bin/env python3
"""Benchmark of a whole conversion against its lower bounds, on one generated
document, in one run:

  * the conversion (vetrix -x -d), and the same with the OrxTxt export (-t);
  * per stage (setup, load, rebuild, expansion, export), from the times at
    which the progress lines arrive;
  * the parse bound: an Expat parse of the same file, same 512-byte reads,
    handlers that only touch the attributes;
  * the insert bound: SQLite inserting the same rows into the same schema with
    prepared statements, one transaction per table, without and with the
    SpatiaLite geometry columns and spatial indexes;
  * peak RSS, rows per second, MB/s of XML;
  * last line: the ratio conversion / (parse bound + insert bound with spatial).

Every figure is the median of --reps repetitions.

  python3 bench/bench.py --preset province [--level 2] [--reps 3] [--build DIR]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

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


def run_timed(cmd):
    """Runs cmd; returns (seconds, peak RSS in KB, [(time, stdout line)])."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
    lines = []
    for line in proc.stdout:
        lines.append((time.monotonic() - start, line.rstrip("\n")))
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    if proc.returncode != 0 or err.strip():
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


def median(values):
    return statistics.median(values)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--preset", default="province", choices=["town", "province", "region"])
    ap.add_argument("--level", default="2", choices=["1", "2"])
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--workdir", default=None, help="where the document and databases go (default: a temp dir)")
    args = ap.parse_args()

    build(args.build)
    vetrix = os.path.join(args.build, "vetrix")
    tools = os.path.join(args.build, "bench")
    work = args.workdir or tempfile.mkdtemp(prefix="vetrix-bench-")
    os.makedirs(work, exist_ok=True)
    doc = os.path.join(work, f"{args.preset}-level{args.level}.xml")

    gen = subprocess.run([os.path.join(tools, "orxgen"), "--preset", args.preset, "--level", args.level,
                          "-o", doc], check=True, capture_output=True, text=True)
    counts = {}
    for line in gen.stdout.splitlines():
        name, _, value = line.partition("\t")
        if value.isdigit():
            counts[name] = int(value)
    size = counts.pop("document_bytes", os.path.getsize(doc))
    rows = sum(counts.values())
    print(f"document: {args.preset}, level {args.level}, {size / 1e6:.1f} MB, {rows:,} rows "
          f"({counts.get('tpl_giorni', 0):,} in tpl_giorni); {args.reps} repetitions, medians")

    empty = os.path.join(work, "empty.xml")
    with open(empty, "w") as f:
        f.write('<OrxXml azienda="1" level="2.0" data="01/01/2026" inizio="01/01/2026" fine="31/12/2026" '
                'agente="bench" tipo="ORARIO" nro="1"/>\n')

    def db(name):
        path = os.path.join(work, name)
        for suffix in ("", "-journal"):
            if os.path.exists(path + suffix):
                os.remove(path + suffix)
        return path

    results = {k: [] for k in ("conv", "conv_rss", "txt", "txt_rss", "empty", "parse", "plain", "spatial")}
    stages = []
    for _ in range(args.reps):
        s, _, _ = run_timed([vetrix, "-x", empty, "-d", db("empty.sqlite")])
        results["empty"].append(s)
        s, rss, lines = run_timed([vetrix, "-x", doc, "-d", db("conv.sqlite")])
        results["conv"].append(s)
        results["conv_rss"].append(rss)
        s, rss, lines = run_timed([vetrix, "-x", doc, "-d", db("txt.sqlite"), "-t", os.path.join(work, "orxtxt")])
        results["txt"].append(s)
        results["txt_rss"].append(rss)
        stages.append(stage_times(lines, s))
        out = subprocess.run([os.path.join(tools, "parse_bound"), doc], check=True, capture_output=True, text=True)
        results["parse"].append(float(out.stdout.split()[-1]))
        for kind in ("plain", "spatial"):
            out = subprocess.run([os.path.join(tools, "insert_bound"), os.path.join(work, "conv.sqlite"),
                                  db(f"bound-{kind}.sqlite"), kind], check=True, capture_output=True, text=True)
            results[kind].append(float(out.stdout.split()[-1]))

    conv, txt = median(results["conv"]), median(results["txt"])
    parse, plain, spatial = median(results["parse"]), median(results["plain"]), median(results["spatial"])
    print(f"conversion (-x -d):            {conv:8.2f} s   peak RSS {median(results['conv_rss']) / 1024:7.1f} MB")
    print(f"conversion with export (-t):   {txt:8.2f} s   peak RSS {median(results['txt_rss']) / 1024:7.1f} MB")
    print(f"setup stages (empty document): {median(results['empty']):8.3f} s")
    for stage, _ in STAGE_MARKS:
        print(f"  stage {stage:10s}             {median([s[stage] for s in stages]):8.2f} s")
    print(f"parse bound (Expat, 512 B):    {parse:8.2f} s   {size / 1e6 / parse:7.1f} MB/s")
    print(f"insert bound, plain schema:    {plain:8.2f} s")
    print(f"insert bound, spatial schema:  {spatial:8.2f} s")
    print(f"throughput: {rows / conv:,.0f} rows/s, {size / 1e6 / conv:.1f} MB/s of XML")
    print(f"ratio conversion / (parse bound + insert bound with spatial): {conv / (parse + spatial):.2f}")


if __name__ == "__main__":
    main()
