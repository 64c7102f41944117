#!/usr/bin/env python3
"""Checks the JSON report of brindlework-measure (and its per-frame CSV): every field there with a
value of the right kind and in range, and the run's outcome as expected. Standard library only.

usage: check_measure.py REPORT.json [--frames N] [--path REGEX] [--display NAME] [--csv FILE]
                        [--invalid REGEX] [--incomplete] [--hidden] [--size WxH]
                        [--version VERSION] [--min-shown N] [--min-shown-rate N]
                        [--max-shown-rate N] [--shown-source SOURCE] [--value FIELD]
Prints one line with the main figures (with --value, only that field's value); exit status 0 when
everything holds, 1 otherwise. Every script and benchmark that reads the report reads it here.
"""
import argparse
import csv
import json
import math
import re
import sys

FIELDS = [
    "program", "version", "valid", "reason", "complete", "hidden", "allow_hidden", "width",
    "height", "tiles", "warmup_seconds", "seconds_asked", "frames_asked", "frames", "seconds",
    "fps", "whole_seconds", "fps_ci95_low", "fps_ci95_high", "per_second_min",
    "per_second_median", "per_second_max", "frame_p50_us", "frame_p95_us", "frame_p99_us",
    "frame_max_us", "compose_p50_us", "present_p50_us", "compose_share", "compose_gbps",
    "memcpy_us", "memcpy_gbps", "compose_vs_memcpy", "present_path", "frames_shown",
    "frames_shown_source", "cpus", "os",
    "display", "display_name",
]


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def check_report(r, args, problems):
    def need(condition, text):
        if not condition:
            problems.append(text)

    missing = [f for f in FIELDS if f not in r]
    extra = [f for f in r if f not in FIELDS]
    need(not missing, f"fields missing: {missing}")
    need(not extra, f"fields not known: {extra}")
    if missing:
        return
    need(r["program"] == "brindlework-measure", f"program is {r['program']!r}")
    need(isinstance(r["version"], str) and re.fullmatch(r"\d+\.\d+\.\d+", r["version"]),
         f"version {r['version']!r}")
    for flag in ("valid", "complete", "hidden", "allow_hidden"):
        need(isinstance(r[flag], bool), f"{flag} is not true or false: {r[flag]!r}")
    need((r["reason"] is None) == (r["valid"] is True), f"reason {r['reason']!r} with valid {r['valid']}")
    w, h = r["width"], r["height"]
    need(isinstance(w, int) and isinstance(h, int) and w >= 1 and h >= 1, f"size {w}x{h}")
    if args.size:
        need(f"{w}x{h}" == args.size, f"size {w}x{h}, not {args.size}")
    need(r["tiles"] == -(-w // 32) * -(-h // 32), f"tiles {r['tiles']} for {w}x{h}")
    need(number(r["warmup_seconds"]) and r["warmup_seconds"] >= 0, "warmup_seconds")
    need(r["seconds_asked"] is None or (number(r["seconds_asked"]) and r["seconds_asked"] > 0),
         "seconds_asked")
    need(r["frames_asked"] is None or (isinstance(r["frames_asked"], int) and r["frames_asked"] >= 1),
         "frames_asked")
    need((r["seconds_asked"] is None) != (r["frames_asked"] is None),
         "exactly one of seconds_asked and frames_asked")
    frames, seconds = r["frames"], r["seconds"]
    need(isinstance(frames, int) and frames >= 0, f"frames {frames!r}")
    need(number(seconds) and seconds >= 0, f"seconds {seconds!r}")
    if args.frames is not None:
        need(frames == args.frames, f"frames {frames}, not {args.frames}")
    if frames and seconds:
        need(abs(r["fps"] - frames / seconds) <= 0.01 + 1e-4 * r["fps"],
             f"fps {r['fps']} is not frames / seconds = {frames / seconds:.2f}")
    whole = r["whole_seconds"]
    need(whole == math.floor(seconds + 1e-9), f"whole_seconds {whole} for {seconds} s")
    if whole >= 2:
        need(number(r["fps_ci95_low"]) and number(r["fps_ci95_high"]) and
             r["fps_ci95_low"] <= r["fps_ci95_high"], "fps_ci95_low <= fps_ci95_high")
    else:
        need(r["fps_ci95_low"] is None and r["fps_ci95_high"] is None,
             "an interval from fewer than 2 whole seconds")
    if whole >= 1:
        need(all(number(r[k]) for k in ("per_second_min", "per_second_median", "per_second_max"))
             and r["per_second_min"] <= r["per_second_median"] <= r["per_second_max"],
             "per_second_min <= median <= max")
    else:
        need(r["per_second_min"] is None and r["per_second_max"] is None,
             "per-second figures without a whole second")
    if frames:
        p = [r["frame_p50_us"], r["frame_p95_us"], r["frame_p99_us"], r["frame_max_us"]]
        need(all(number(v) and v > 0 for v in p) and p == sorted(p),
             f"frame p50 <= p95 <= p99 <= max, all above 0: {p}")
        need(number(r["compose_p50_us"]) and 0 < r["compose_p50_us"] <= r["frame_max_us"],
             "compose_p50_us")
        need(number(r["present_p50_us"]) and 0 < r["present_p50_us"], "present_p50_us")
        need(number(r["compose_share"]) and 0 < r["compose_share"] <= 1, "compose_share in (0, 1]")
        need(number(r["compose_gbps"]) and r["compose_gbps"] > 0, "compose_gbps")
        need(number(r["compose_vs_memcpy"]) and 0.05 < r["compose_vs_memcpy"] < 20,
             f"compose_vs_memcpy {r['compose_vs_memcpy']}")
    need(number(r["memcpy_us"]) and r["memcpy_us"] > 0, "memcpy_us")
    need(number(r["memcpy_gbps"]) and r["memcpy_gbps"] > 0, "memcpy_gbps")
    need(isinstance(r["present_path"], str) and r["present_path"], "present_path")
    if args.path:
        need(isinstance(r["present_path"], str) and re.fullmatch(args.path, r["present_path"]),
             f"present_path {r['present_path']!r} does not match {args.path!r}")
    need(r["frames_shown"] is None or (isinstance(r["frames_shown"], int) and r["frames_shown"] >= 0),
         "frames_shown")
    need(r["frames_shown_source"] in (None, "presentation", "frame-callbacks")
         and (r["frames_shown_source"] is None or r["frames_shown"] is not None),
         f"frames_shown_source {r['frames_shown_source']!r}")
    if args.min_shown is not None:
        need(isinstance(r["frames_shown"], int) and r["frames_shown"] >= args.min_shown,
             f"frames_shown {r['frames_shown']!r}, not at least {args.min_shown}")
    if args.min_shown_rate is not None and number(r["seconds"]):
        least = int(args.min_shown_rate * r["seconds"])
        need(isinstance(r["frames_shown"], int) and r["frames_shown"] >= least,
             f"frames_shown {r['frames_shown']!r}, not at least {least} "
             f"({args.min_shown_rate:g} a second)")
    if args.max_shown_rate is not None and number(r["seconds"]):
        most = int(args.max_shown_rate * r["seconds"])
        need(isinstance(r["frames_shown"], int) and r["frames_shown"] <= most,
             f"frames_shown {r['frames_shown']!r}, more than {most} "
             f"({args.max_shown_rate:g} a second)")
    if args.shown_source is not None:
        need(r["frames_shown_source"] == args.shown_source,
             f"frames shown from {r['frames_shown_source']!r}, not {args.shown_source!r}")
    if args.version is not None:
        need(r["version"] == args.version, f"version {r['version']!r}, not {args.version!r}")
    # A whole timed run counts up to the first frame past the time asked for, and no frame of a
    # valid one takes a second.
    if r["valid"] is True and r["complete"] is True and number(r["seconds_asked"]):
        need(r["seconds_asked"] - 1e-3 <= r["seconds"] < r["seconds_asked"] + 1,
             f"seconds {r['seconds']!r} for {r['seconds_asked']!r} asked")
    need(isinstance(r["cpus"], int) and r["cpus"] >= 1, f"cpus {r['cpus']!r}")
    need(isinstance(r["os"], str) and r["os"], "os")
    need(isinstance(r["display"], str) and r["display"], "display")
    if args.display:
        need(r["display"] == args.display, f"display {r['display']!r}, not {args.display!r}")
    need(isinstance(r["display_name"], str), "display_name")

    if args.invalid:
        need(r["valid"] is False, "valid, though it should not be")
        need(isinstance(r["reason"], str) and re.search(args.invalid, r["reason"]),
             f"reason {r['reason']!r} does not match {args.invalid!r}")
    else:
        need(r["valid"] is True, f"not valid: {r['reason']}")
    need(r["complete"] is (not args.incomplete), f"complete is {r['complete']}")
    need(r["hidden"] is args.hidden, f"hidden is {r['hidden']}")


def check_csv(path, r, problems):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != ["frame", "start_us", "compose_us", "present_us", "frame_us"]:
        problems.append(f"{path}: header {rows[:1]}")
        return
    body = [[float(v) for v in row] for row in rows[1:]]
    if len(body) != r["frames"]:
        problems.append(f"{path}: {len(body)} rows for {r['frames']} frames")
    for i, (index, start, compose, present, frame) in enumerate(body):
        if index != i:
            problems.append(f"{path}: row {i} has index {index:g}")
            break
        if compose < 0 or present < 0 or compose + present > frame + 0.01:
            problems.append(f"{path}: frame {i}: compose {compose} + present {present} > {frame}")
            break
        if i + 1 < len(body) and abs(body[i + 1][1] - start - frame) > 0.01:
            problems.append(f"{path}: frame {i} takes {frame} us but the next starts "
                            f"{body[i + 1][1] - start:.3f} us later")
            break
    total = sum(row[4] for row in body)
    measured = r["seconds"] * 1e6
    if measured <= 0 or abs(total - measured) > 0.01 * measured:
        problems.append(f"{path}: frame times add up to {total:.1f} us, the run to {measured:.1f} us")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("report")
    parser.add_argument("--frames", type=int)
    parser.add_argument("--path")
    parser.add_argument("--display")
    parser.add_argument("--csv")
    parser.add_argument("--size")
    parser.add_argument("--invalid")
    parser.add_argument("--incomplete", action="store_true")
    parser.add_argument("--hidden", action="store_true")
    parser.add_argument("--version")
    parser.add_argument("--min-shown", type=int)
    parser.add_argument("--min-shown-rate", type=float)
    parser.add_argument("--max-shown-rate", type=float)
    parser.add_argument("--shown-source")
    parser.add_argument("--value", choices=FIELDS)
    args = parser.parse_args()
    try:
        with open(args.report) as f:
            report = json.load(f)
    except (OSError, ValueError) as error:
        print(f"{args.report}: {error}")
        return 1
    if not isinstance(report, dict):
        print(f"{args.report}: not one JSON object")
        return 1
    problems = []
    check_report(report, args, problems)
    if args.csv and not problems:
        check_csv(args.csv, report, problems)
    if problems:
        print("; ".join(problems))
        return 1
    if args.value:
        print(json.dumps(report[args.value]))
        return 0
    print(f"{report['frames']} frames in {report['seconds']:.3f} s, {report['fps']:.1f} frames/s "
          f"through {report['present_path']}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
