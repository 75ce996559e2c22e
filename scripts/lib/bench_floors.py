#!/usr/bin/env python3
"""Prints each benchmark beside its floor, from Google Benchmark JSON files.

A benchmark BM_Name (with whatever arguments follow a "/" and whatever
label it sets) is paired with BM_Name_Floor of the same executable, the
same arguments and the same label. Times are the median of the repetitions
when there are several, wall-clock, in nanoseconds.
"""
import json
import re
import sys

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
FLOOR = re.compile(r"^(?P<base>.*?)_Floor(?P<targs><.*>)?$")


def runs(path):
    """(name, label, ns or None, error) of every benchmark in one file, in order."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # An executable whose benchmarks a filter left out writes nothing.
    if not text.strip():
        return []
    data = json.loads(text)
    entries = data.get("benchmarks", [])
    has_median = any(e.get("aggregate_name") == "median" for e in entries)
    seen = {}
    for e in entries:
        if has_median and e.get("run_type") == "aggregate" and e.get("aggregate_name") != "median":
            continue
        if has_median and e.get("run_type") != "aggregate" and not e.get("error_occurred"):
            continue
        name = e.get("run_name") or e["name"]
        key = (name, e.get("label", ""))
        if key in seen:
            continue
        if e.get("error_occurred"):
            seen[key] = (None, e.get("error_message", "error"))
        else:
            seen[key] = (e["real_time"] * TO_NS[e.get("time_unit", "ns")], None)
    return [(n, l, ns, err) for (n, l), (ns, err) in seen.items()]


def split(name):
    """The function part of a benchmark name and the arguments after it."""
    head, sep, rest = name.partition("/")
    return head, sep + rest


def main(paths):
    rows = []
    for path in paths:
        found = runs(path)
        floors = {}
        for name, label, ns, err in found:
            head, rest = split(name)
            m = FLOOR.match(head)
            if m:
                floors[(m["base"] + (m["targs"] or ""), rest, label)] = (ns, err)
        for name, label, ns, err in found:
            head, rest = split(name)
            if FLOOR.match(head):
                continue
            floor = floors.get((head, rest, label))
            shown = name + (" [" + label + "]" if label else "")
            rows.append((shown, ns, err, floor))

    def num(ns):
        return f"{ns:,.0f}" if ns >= 100 else f"{ns:,.1f}"

    table = [("benchmark", "ns", "floor ns", "ratio")]
    for shown, ns, err, floor in rows:
        if err is not None:
            table.append((shown, "skipped: " + err, "", ""))
            continue
        if floor is None:
            table.append((shown, num(ns), "-", "-"))
            continue
        fns, ferr = floor
        if ferr is not None or not fns:
            table.append((shown, num(ns), "skipped: " + (ferr or "no time"), "-"))
            continue
        table.append((shown, num(ns), num(fns), f"{ns / fns:.2f}"))

    widths = [max(len(r[i]) for r in table) for i in range(4)]
    for i, r in enumerate(table):
        print("  ".join([r[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(r[1:], widths[1:])]).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main(sys.argv[1:])
