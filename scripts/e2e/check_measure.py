#!/usr/bin/env python3
"""Checks the JSON report of brindlework-measure (and its per-frame CSV): every field there with a
value of the right kind and in range, and the run's outcome as expected. Standard library only.

usage: check_measure.py REPORT.json [--frames N] [--path REGEX] [--display NAME] [--csv FILE]
                        [--invalid REGEX] [--incomplete] [--stopped REGEX] [--hidden]
                        [--size WxH] [--runs N] [--version VERSION] [--min-shown N]
                        [--min-shown-rate N] [--max-shown-rate N] [--shown-source SOURCE]
                        [--value FIELD]
--frames N: N frames in each run; --runs N: N runs, each with its per-second counts (which add
up to the run's frames when it counted a whole number of seconds to the end); --invalid: not
valid for a reason matching REGEX (and so not complete); --incomplete: valid but stopped early,
--stopped: for a reason matching REGEX; --min-shown, --min-shown-rate, --max-shown-rate: frames
shown at least N, at least and at most N a second; --value FIELD: print only that field's value.
Prints one line with the main figures; exit status 0 when everything holds, 1 otherwise. Every
script and benchmark that reads the report reads it here.
"""
import argparse
import csv
import json
import math
import re
import statistics
import sys

FIELDS = [
    "program", "version", "valid", "reason", "complete", "hidden", "allow_hidden", "width",
    "height", "tiles", "warmup_seconds", "seconds_asked", "frames_asked", "runs_asked", "frames",
    "seconds", "stopped", "fps", "whole_seconds", "fps_ci95_low", "fps_ci95_high",
    "per_second_min", "per_second_median", "per_second_max", "frame_p50_us", "frame_p95_us",
    "frame_p99_us", "frame_max_us", "compose_p50_us", "present_p50_us", "compose_share",
    "compose_gbps", "compose_vs_memcpy", "memcpy_us", "memcpy_gbps", "memcpy_passes",
    "memcpy_us_p10", "memcpy_us_p90", "present_path", "present_asked", "frames_shown",
    "frames_shown_source", "runs",
    "runs_fps_mean", "runs_fps_sd", "runs_fps_cv", "runs_fps_ci95_low", "runs_fps_ci95_high",
    "runs_outliers", "cpus", "os", "display", "display_name",
]
RUN_FIELDS = ["run", "valid", "complete", "frames", "seconds", "fps", "frame_p50_us",
              "frame_p99_us", "per_second"]
# The interval needs this many samples (whole seconds, or runs).
MIN_INTERVAL = 5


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
    if args.frames is not None and r["runs_asked"] == 1:
        need(frames == args.frames, f"frames {frames}, not {args.frames}")
    if frames and seconds:
        need(abs(r["fps"] - frames / seconds) <= 0.01 + 1e-4 * r["fps"],
             f"fps {r['fps']} is not frames / seconds = {frames / seconds:.2f}")
    else:
        need(r["fps"] is None, f"fps {r['fps']!r} without a frame counted")
        need(r["valid"] is False, "valid without a frame counted")
    whole = r["whole_seconds"]
    need(isinstance(whole, int) and whole <= seconds + 1e-9, f"whole_seconds {whole} for {seconds} s")
    if whole >= MIN_INTERVAL:
        need(number(r["fps_ci95_low"]) and number(r["fps_ci95_high"]) and
             r["fps_ci95_low"] <= r["fps_ci95_high"], "fps_ci95_low <= fps_ci95_high")
    else:
        need(r["fps_ci95_low"] is None and r["fps_ci95_high"] is None,
             f"an interval from fewer than {MIN_INTERVAL} whole seconds")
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
    else:
        for k in ("frame_p50_us", "frame_max_us", "compose_p50_us", "compose_share",
                  "compose_vs_memcpy"):
            need(r[k] is None, f"{k} is {r[k]!r} without a frame counted")
    blocks = r["memcpy_passes"]
    need(isinstance(blocks, int) and blocks >= (1 if frames else 0), f"memcpy_passes {blocks!r}")
    if blocks:
        need(number(r["memcpy_us"]) and number(r["memcpy_us_p10"]) and number(r["memcpy_us_p90"])
             and 0 < r["memcpy_us_p10"] <= r["memcpy_us"] <= r["memcpy_us_p90"],
             "0 < memcpy_us_p10 <= memcpy_us <= memcpy_us_p90")
    check_runs(r, args, need)
    if blocks:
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
    need(isinstance(r["cpus"], int) and r["cpus"] >= 1, f"cpus {r['cpus']!r}")
    need(isinstance(r["os"], str) and r["os"], "os")
    need(isinstance(r["display"], str) and r["display"], "display")
    if args.display:
        need(r["display"] == args.display, f"display {r['display']!r}, not {args.display!r}")
    need(isinstance(r["display_name"], str), "display_name")

    need((r["stopped"] is None) == (r["complete"] is True),
         f"stopped {r['stopped']!r} with complete {r['complete']}")
    if args.invalid:
        need(r["valid"] is False, "valid, though it should not be")
        need(isinstance(r["reason"], str) and re.search(args.invalid, r["reason"]),
             f"reason {r['reason']!r} does not match {args.invalid!r}")
        need(r["complete"] is False, "complete, though it stopped as not valid")
    else:
        need(r["valid"] is True, f"not valid: {r['reason']}")
        need(r["complete"] is (not args.incomplete), f"complete is {r['complete']}")
    if args.stopped:
        need(isinstance(r["stopped"], str) and re.search(args.stopped, r["stopped"]),
             f"stopped {r['stopped']!r} does not match {args.stopped!r}")
    need(r["hidden"] is args.hidden, f"hidden is {r['hidden']}")


def check_runs(r, args, need):
    runs = r["runs"]
    if not isinstance(runs, list):
        need(False, f"runs is {runs!r}, not a list")
        return
    need(isinstance(r["runs_asked"], int) and 1 <= r["runs_asked"], f"runs_asked {r['runs_asked']!r}")
    if args.runs is not None:
        need(r["runs_asked"] == args.runs, f"runs_asked {r['runs_asked']}, not {args.runs}")
    if r["complete"]:
        need(len(runs) == r["runs_asked"], f"{len(runs)} runs for {r['runs_asked']} asked")
    else:
        need(len(runs) <= r["runs_asked"], f"{len(runs)} runs for {r['runs_asked']} asked")
    whole_asked = (r["seconds_asked"] is not None and
                   float(r["seconds_asked"]).is_integer())
    total_frames = total_seconds = 0
    for i, run in enumerate(runs):
        if not isinstance(run, dict) or sorted(run) != sorted(RUN_FIELDS):
            need(False, f"run {i + 1} has fields {sorted(run) if isinstance(run, dict) else run}")
            return
        label = f"run {i + 1}"
        need(run["run"] == i + 1, f"{label} is numbered {run['run']}")
        last = i == len(runs) - 1
        need(run["complete"] is (True if not last else r["complete"]),
             f"{label}: complete is {run['complete']}")
        need(run["valid"] is (True if not last else r["valid"]), f"{label}: valid is {run['valid']}")
        frames, seconds, counts = run["frames"], run["seconds"], run["per_second"]
        need(isinstance(frames, int) and frames >= 0 and number(seconds), f"{label}: frames, seconds")
        if args.frames is not None and run["complete"]:
            need(frames == args.frames, f"{label}: {frames} frames, not {args.frames}")
        need(isinstance(counts, list) and all(isinstance(c, int) and c >= 0 for c in counts),
             f"{label}: per_second {counts!r}")
        if not isinstance(counts, list) or not number(seconds):
            continue
        need(len(counts) == math.floor(seconds + 1e-9), f"{label}: {len(counts)} whole seconds in {seconds} s")
        if whole_asked and run["complete"]:
            need(sum(counts) == frames, f"{label}: per_second adds up to {sum(counts)}, not {frames}")
        else:
            need(sum(counts) <= frames, f"{label}: per_second adds up to {sum(counts)} > {frames}")
        if frames and seconds:
            need(abs(run["fps"] - frames / seconds) <= 0.01 + 1e-4 * run["fps"], f"{label}: fps")
            need(number(run["frame_p50_us"]) and number(run["frame_p99_us"]) and
                 0 < run["frame_p50_us"] <= run["frame_p99_us"] <= r["frame_max_us"],
                 f"{label}: 0 < p50 <= p99 <= the report's max")
        total_frames += frames
        total_seconds += seconds
    need(total_frames == r["frames"], f"the runs' frames add up to {total_frames}, not {r['frames']}")
    need(abs(total_seconds - r["seconds"]) < 1e-5 * max(1, len(runs)),
         f"the runs' seconds add up to {total_seconds}, not {r['seconds']}")
    rates = [run["fps"] for run in runs if number(run["fps"])]
    if len(rates) != len(runs) or not rates:
        need(r["runs_fps_mean"] is None or len(rates) != len(runs), "runs_fps_mean without rates")
        return
    mean = statistics.fmean(rates)
    need(abs(r["runs_fps_mean"] - mean) <= 0.01, f"runs_fps_mean {r['runs_fps_mean']}, not {mean:.2f}")
    if len(rates) >= 2:
        sd = statistics.stdev(rates)
        need(number(r["runs_fps_sd"]) and abs(r["runs_fps_sd"] - sd) <= 0.01,
             f"runs_fps_sd {r['runs_fps_sd']}, not {sd:.2f}")
        need(number(r["runs_fps_cv"]) and abs(r["runs_fps_cv"] - sd / mean) <= 1e-4, "runs_fps_cv")
    else:
        need(r["runs_fps_sd"] is None and r["runs_fps_cv"] is None, "a spread of one run")
    if len(rates) >= MIN_INTERVAL:
        need(number(r["runs_fps_ci95_low"]) and r["runs_fps_ci95_low"] <= mean <= r["runs_fps_ci95_high"],
             "runs_fps_ci95_low <= mean <= runs_fps_ci95_high")
    else:
        need(r["runs_fps_ci95_low"] is None and r["runs_fps_ci95_high"] is None,
             f"an interval from fewer than {MIN_INTERVAL} runs")
    median = statistics.median(rates)
    mad = statistics.median(abs(x - median) for x in rates)
    outliers = [i + 1 for i, x in enumerate(rates) if mad > 0 and abs(x - median) > 3 * 1.4826 * mad]
    need(r["runs_outliers"] == outliers, f"runs_outliers {r['runs_outliers']}, not {outliers}")


def check_csv(path, r, problems):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != ["frame", "start_us", "compose_us", "present_us", "frame_us", "run"]:
        problems.append(f"{path}: header {rows[:1]}")
        return
    body = [[float(v) for v in row] for row in rows[1:]]
    if len(body) != r["frames"]:
        problems.append(f"{path}: {len(body)} rows for {r['frames']} frames")
    by_run = {}
    for row in body:
        by_run.setdefault(int(row[5]), []).append(row)
    if sorted(by_run) != list(range(1, len(r["runs"]) + 1))[:len(by_run)]:
        problems.append(f"{path}: runs {sorted(by_run)} for {len(r['runs'])} runs")
        return
    for number_, rows_ in by_run.items():
        run = r["runs"][number_ - 1]
        for i, (index, start, compose, present, frame, _) in enumerate(rows_):
            if index != i:
                problems.append(f"{path}: run {number_} row {i} has index {index:g}")
                return
            if compose < 0 or present < 0 or compose + present > frame + 0.01:
                problems.append(f"{path}: frame {i}: compose {compose} + present {present} > {frame}")
                return
            if i + 1 < len(rows_) and abs(rows_[i + 1][1] - start - frame) > 0.01:
                problems.append(f"{path}: frame {i} takes {frame} us but the next starts "
                                f"{rows_[i + 1][1] - start:.3f} us later")
                return
        total = sum(row[4] for row in rows_)
        measured = run["seconds"] * 1e6
        if measured <= 0 or abs(total - measured) > 0.01 * measured:
            problems.append(f"{path}: run {number_}: frame times add up to {total:.1f} us, "
                            f"the run to {measured:.1f} us")
        counts = [0] * len(run["per_second"])
        for row in rows_:
            second = int(row[1] // 1e6)
            if second < len(counts):
                counts[second] += 1
        if counts != run["per_second"]:
            problems.append(f"{path}: run {number_}: per-second counts {counts} from the rows, "
                            f"{run['per_second']} in the report")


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
    parser.add_argument("--stopped")
    parser.add_argument("--runs", type=int)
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
    fps = "no" if report["fps"] is None else f"{report['fps']:.1f}"
    print(f"{report['frames']} frames in {report['seconds']:.3f} s, {fps} frames/s "
          f"through {report['present_path']}, {len(report['runs'])} run(s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
