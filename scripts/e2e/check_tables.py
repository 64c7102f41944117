#!/usr/bin/env python3
"""Checks the tables brindlework-measure prints, as a person reads them.

compare OUTPUT --reports A.json B.json ... [--warning REGEX]...
    `compare`'s table: a row per report in order, its frames/s the mean of the report's
    per-second counts, and for each but the first a verdict whose ratio is the ratio of those
    means, whose interval holds the ratio, and whose words agree with where 1 lies.
sweep OUTPUT --rounds N [--row LABEL=PATH_REGEX]... [--absent LABEL]... [--sizes]
    `--sweep`'s table: each row asked for, through a path matching its regex, valid in every
    round, with frames/s above 0, GB/s the frame's bytes at that rate, and the first row's
    ratio 1; each absent label named as not offered.
Prints one line; exit status 0 when everything holds, 1 otherwise. Standard library only.
"""
import argparse
import json
import re
import statistics
import sys

NUMBER = r"(\d+\.\d\d)"
VERDICT = re.compile(rf"^(?:(?P<name>[A-Z]) is (?P<ratio>\d+\.\d\d)x (?P<way>faster|slower) "
                     rf"\({NUMBER}-{NUMBER}\)|no difference beyond the noise \({NUMBER}-{NUMBER}\))$")
ROW = re.compile(r"^(?P<name>[A-Z])  (?P<file>\S+)\s+(?P<size>\d+x\d+)\s+(?P<path>.+?)\s+"
                 r"(?P<runs>\d+) \((?P<seconds>\d+) s\)\s+(?P<fps>\d+\.\d)  (?P<verdict>.+)$")


def per_second(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    runs = report.get("runs") or [report]
    return [c for run in runs for c in run["per_second"]]


def check_compare(lines, args, problems):
    rows = [m for m in (ROW.match(line) for line in lines) if m]
    if len(rows) != len(args.reports):
        problems.append(f"{len(rows)} rows for {len(args.reports)} reports")
        return ""
    means = []
    for row, path in zip(rows, args.reports):
        counts = per_second(path)
        mean = statistics.fmean(counts)
        means.append(mean)
        if row["file"] != path:
            problems.append(f"row {row['name']} names {row['file']}, not {path}")
        if abs(float(row["fps"]) - mean) > 0.051 or int(row["seconds"]) != len(counts):
            problems.append(f"row {row['name']}: {row['fps']} frames/s over {row['seconds']} s, "
                            f"the report's counts give {mean:.2f} over {len(counts)}")
    summary = []
    for i, row in enumerate(rows[1:], 1):
        verdict = VERDICT.match(row["verdict"])
        ratio = means[i] / means[0]
        if not verdict:
            problems.append(f"row {row['name']}: verdict '{row['verdict']}' not understood")
            continue
        summary.append(f"{row['name']}: {row['verdict']}")
        if verdict["way"]:
            low, high = float(verdict.group(4)), float(verdict.group(5))
            shown = ratio if verdict["way"] == "faster" else 1 / ratio
            if verdict["name"] != row["name"] or abs(float(verdict["ratio"]) - shown) > 0.006:
                problems.append(f"row {row['name']}: '{row['verdict']}' for a ratio of {ratio:.4f}")
            if not (low - 0.006 <= shown <= high + 0.006 and low > 1):
                problems.append(f"row {row['name']}: interval {low}-{high} does not hold "
                                f"{shown:.4f} above 1")
        else:
            low, high = float(verdict.group(6)), float(verdict.group(7))
            if not (low - 0.006 <= ratio <= high + 0.006 and low <= 1.005 and high >= 0.995):
                problems.append(f"row {row['name']}: 'no difference' with {low}-{high} for "
                                f"{ratio:.4f}")
    warnings = [line[len("warning: "):] for line in lines if line.startswith("warning: ")]
    for regex in args.warning:
        if not any(re.search(regex, w) for w in warnings):
            problems.append(f"no warning matching '{regex}' (warnings: {warnings})")
    return "; ".join(summary)


def check_sweep(lines, args, problems):
    if not lines or not re.match(r"^(path|size)\s+through\s+frame\s+frames/s\s+GB/s\s+ratio\s+"
                                 r"interval\s+compose_vs_memcpy\s+valid$", lines[0]):
        problems.append(f"heading '{lines[0] if lines else ''}' not understood")
        return ""
    rows = {}
    order = []
    for line in lines[1:]:
        m = re.match(r"^(?P<label>\S+(?: \S+)?)\s{2,}(?P<path>\S+(?: \S+)?)\s{2,}"
                     r"(?P<frame>[\d.]+ [KM]iB)\s+(?P<fps>\d+\.\d)\s+(?P<gbps>\d+\.\d\d)\s+"
                     r"(?P<ratio>\d+\.\d\d)\s+(?P<interval>-|\d+\.\d\d-\d+\.\d\d)\s+"
                     r"(?P<versus>\d+\.\d{3}|-)\s+(?P<valid>\d+)/(?P<rounds>\d+)$", line)
        if m:
            rows[m["label"]] = m
            order.append(m["label"])
    for wanted in args.row:
        label, _, path = wanted.partition("=")
        row = rows.get(label)
        if not row:
            problems.append(f"no row '{label}' (rows: {order})")
            continue
        if not re.fullmatch(path, row["path"]):
            problems.append(f"{label}: through {row['path']}, not {path}")
        if int(row["valid"]) != args.rounds or int(row["rounds"]) != args.rounds:
            problems.append(f"{label}: valid {row['valid']}/{row['rounds']}, expected "
                            f"{args.rounds}/{args.rounds}")
        fps = float(row["fps"])
        size = re.fullmatch(r"(\d+)x(\d+)", label)
        if fps <= 0:
            problems.append(f"{label}: {fps} frames/s")
        if size:
            gbps = fps * int(size[1]) * int(size[2]) * 4 / 1e9
            if abs(float(row["gbps"]) - gbps) > 0.006:
                problems.append(f"{label}: {row['gbps']} GB/s, {fps} frames/s give {gbps:.3f}")
    if order and (rows[order[0]]["ratio"] != "1.00" or rows[order[0]]["interval"] != "-"):
        problems.append(f"first row's ratio {rows[order[0]]['ratio']}, interval "
                        f"{rows[order[0]]['interval']}")
    for label in args.absent:
        if label in rows:
            problems.append(f"'{label}' has a row; it should not be offered")
        elif not any(line.startswith(f"not measured: {label}: not offered") for line in lines):
            problems.append(f"'{label}' is not named as not offered")
    if args.sizes and not any(re.match(r"^caches: (L2 |L3 |the system does not say)", line)
                              for line in lines):
        problems.append("no line naming the caches")
    return ", ".join(f"{label} {rows[label]['fps']}" for label in order)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("compare", "sweep"))
    parser.add_argument("output")
    parser.add_argument("--reports", nargs="+", default=[])
    parser.add_argument("--warning", action="append", default=[])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--row", action="append", default=[])
    parser.add_argument("--absent", action="append", default=[])
    parser.add_argument("--sizes", action="store_true")
    args = parser.parse_args()
    with open(args.output, encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f]
    problems = []
    check = check_compare if args.kind == "compare" else check_sweep
    summary = check(lines, args, problems)
    if problems:
        print("; ".join(problems))
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
