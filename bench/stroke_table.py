#!/usr/bin/env python3
"""A table of `preview_bench --strokes` over several builds, one case and one
way at a time, each in a run of its own; the table is written again after
every line, so a stopped run leaves what it measured.

  bench/stroke_table.py --out TABLE.md --limit 150 \\
      --column "old road=OLD/preview_bench:road" \\
      --column "road=NEW/preview_bench:road" \\
      --column "one drawPath=NEW/preview_bench:drawpath" \\
      --column "Qt SVG alone=NEW/preview_bench:qt_svg" [--cases a,b] [--cpu 6]

A cell: CPU seconds in all (of which drawing) and the peak memory above the
start in MiB; the raw lines go below the table.
"""
import argparse
import json
import os
import re
import subprocess
import sys

LINE = re.compile(
    r"STROKE (\S+)\s+(\S+)\s+(?:cpu_s\s+(\S+) draw_s\s+(\S+) peak_MiB\s+(\S+)"
    r"|did not finish in (\d+) s \(peak_MiB\s+(\S+) by then\))")


def cases(binary):
    out = subprocess.run([binary, "--strokes-list"], capture_output=True, text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def cell(found):
    if found is None:
        return ""
    if found["stopped"]:
        return "> %s s · ≥ %s MiB" % (found["limit"], found["peak"])
    return "%s (%s) · %s MiB" % (found["cpu"], found["draw"], found["peak"])


def write(path, columns, names, results, raw, commands):
    with open(path + ".tmp", "w") as out:
        out.write("# Long strokes: CPU and peak memory\n\n")
        out.write("Cell: CPU s in all (drawing alone) · peak MiB above the child's start. "
                  "1200x1200 ARGB32_Premultiplied, antialiased.\n\n")
        out.write("| case | " + " | ".join(c[0] for c in columns) + " |\n")
        out.write("|---" * (len(columns) + 1) + "|\n")
        for name in names:
            out.write("| %s | " % name + " | ".join(cell(results.get(name, {}).get(c[0])) for c in columns) +
                      " |\n")
        if commands:
            out.write("\n" + commands + "\n")
        out.write("\n## Raw lines\n\n```\n" + "".join(raw) + "```\n")
    os.replace(path + ".tmp", path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--limit", type=int, default=150)
    parser.add_argument("--column", action="append", required=True, help="TITLE=BINARY:WAY")
    parser.add_argument("--cases", help="comma-separated case names (default: all)")
    parser.add_argument("--cpu", help="pin every run to this core (taskset -c)")
    parser.add_argument("--notes", help="a file whose text goes below the table")
    args = parser.parse_args()
    columns = []
    for spec in args.column:
        title, rest = spec.split("=", 1)
        binary, way = rest.rsplit(":", 1)
        columns.append((title, binary, way))
    names = args.cases.split(",") if args.cases else cases(columns[-1][1])
    notes = open(args.notes).read() if args.notes else ""
    state = args.out + ".json"
    saved = json.load(open(state)) if os.path.exists(state) else {"results": {}, "raw": []}
    results, raw = saved["results"], saved["raw"]
    write(args.out, columns, names, results, raw, notes)
    for name in names:
        for title, binary, way in columns:
            if title in results.get(name, {}):
                continue  # measured before; delete OUT.json (or its entry) to measure again
            env = dict(os.environ, PREVIEW_BENCH_ONLY=name, PREVIEW_BENCH_WAYS=way)
            env.pop("PREVIEW_BENCH_NO_QT", None)
            command = ([] if not args.cpu else ["taskset", "-c", args.cpu]) + [binary, "--strokes",
                                                                               str(args.limit)]
            out = subprocess.run(command, env=env, capture_output=True, text=True).stdout
            for line in out.splitlines():
                m = LINE.match(line)
                if not m or m.group(1) != name or m.group(2) != way:
                    continue
                raw.append("[%s] %s\n" % (title, line))
                if m.group(3):
                    found = {"stopped": False, "cpu": m.group(3), "draw": m.group(4), "peak": m.group(5)}
                else:
                    found = {"stopped": True, "limit": m.group(6), "peak": m.group(7)}
                results.setdefault(name, {})[title] = found
                print("[%s] %s" % (title, line), flush=True)
            json.dump({"results": results, "raw": raw}, open(state, "w"))
            write(args.out, columns, names, results, raw, notes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
