#!/usr/bin/env python3
"""Prints scripts/bench's table from the groups' JSON in WORK.

    report.py WORK --placement TEXT [--smoke] [--json FILE]

WORK holds compose.json, frame.json, startup.json (Google Benchmark's JSON) and alloc.json
(GoogleTest's); a missing file leaves its rows skipped. Exits non-zero on a smoke
run where a benchmark failed.
"""
import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib"))
import cpu_quota  # noqa: E402  (the one reader of the cgroup's CPU quota)
from cpu_quota import read  # noqa: E402  (a text file, stripped; None when it cannot be read)

UNIT_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def load(work, name):
    path = os.path.join(work, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


def base(name):
    # "FrameX11/shm/iterations:1/manual_time" -> "FrameX11/shm": Google Benchmark's own parts go.
    parts = [p for p in name.split("/") if ":" not in p and p not in ("manual_time", "real_time")]
    return "/".join(parts)


class Group:
    """One group's results. The compose and frame groups run in rounds, every benchmark once per
    round, next to each other: a figure is the median over the rounds, and a ratio is taken
    within each round and its median reported, which cancels the machine's slow and fast spells
    that swing the raw figures between rounds."""

    def __init__(self, data, value, errors):
        self.rounds = {}  # name -> {round: value}, runs without error
        seen = {}
        failed = {}
        for b in (data or {}).get("benchmarks", []):
            if b.get("run_type", "iteration") != "iteration":
                continue
            name = base(b.get("run_name", b["name"]))
            k = seen.get(name, 0)
            seen[name] = k + 1
            if b.get("error_occurred"):
                failed.setdefault(name, b.get("error_message", "error"))
                continue
            v = value(b)
            if v is not None:
                self.rounds.setdefault(name, {})[k] = v
        self.median = {n: statistics.median(r.values()) for n, r in self.rounds.items() if r}
        for name in seen:
            if name in failed or name not in self.median:
                errors.append((name, failed.get(name, "no result")))

    def get(self, name):
        return self.median.get(name)

    def per_round(self, name):
        return self.rounds.get(name, {})

    def add_best(self, name, parts):
        """Adds `name`, in each round the best (largest) of `parts` in that round."""
        best = {}
        for part in parts:
            for k, v in self.per_round(part).items():
                best[k] = max(best.get(k, v), v)
        if best:
            self.rounds[name] = best
            self.median[name] = statistics.median(best.values())

    def ratio(self, name, ref):
        """The median over the rounds of name / ref within each round."""
        a, b = self.per_round(name), self.per_round(ref)
        ratios = [a[k] / b[k] for k in a if k in b and b[k] > 0]
        return statistics.median(ratios) if ratios else None

    def count(self):
        return sorted({len(r) for r in self.rounds.values()})


def machine(placement):
    """One line naming the machine: CPU model, caches, CPU quota, placement."""
    model = "unknown CPU"
    for line in (read("/proc/cpuinfo") or "").splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    caches = []
    cache_dir = "/sys/devices/system/cpu/cpu0/cache"
    for index in sorted(os.listdir(cache_dir)) if os.path.isdir(cache_dir) else []:
        d = os.path.join(cache_dir, index)
        level, kind, size = (read(os.path.join(d, n)) for n in ("level", "type", "size"))
        if level in ("2", "3") and kind in ("Unified", "Data") and size:
            shared = read(os.path.join(d, "shared_cpu_list")) or "?"
            shared = "per CPU" if shared.isdigit() else f"shared by CPUs {shared}"
            kib = int(size.rstrip("K"))
            text = f"{kib // 1024} MiB" if kib % 1024 == 0 else f"{kib} KiB"
            caches.append(f"L{level} {text} {shared}")
    return (f"machine: {model}, {os.cpu_count()} logical CPUs, {', '.join(caches) or 'caches ?'}; "
            f"CPU quota: {cpu_quota.quota()[1]}; placement: {placement}")


# A cache line's round trip under this, in nanoseconds, puts two CPUs in one cache domain.
NEAR_NS = 150


def distances(work):
    """The CPUs' distances at the start and at the end of the run, one line: bw_cpu_distance's
    round trips from the placement's first CPU to each other one, or None when not measured."""
    parts = []
    for when in ("start", "end"):
        pairs = []
        for line in (read(os.path.join(work, f"distance-{when}.txt")) or "").splitlines():
            fields = line.split()
            if len(fields) == 3 and fields[2] != "-":
                pairs.append((int(fields[0]), int(fields[1]), float(fields[2])))
        if not pairs:
            continue
        first = pairs[0][0]
        if len(pairs) == 1:
            parts.append(f"at the {when} {pairs[0][2]:.0f} ns between CPUs {first} and {pairs[0][1]}")
            continue
        near = [b for _, b, ns in pairs if ns < NEAR_NS]
        ns = sorted(p[2] for p in pairs)
        parts.append(f"at the {when} {ns[0]:.0f}-{ns[-1]:.0f} ns from CPU {first} (under "
                     f"{NEAR_NS} ns: {', '.join(map(str, near)) or 'none'})")
    if not parts:
        return None
    return "a cache line's round trip between CPUs: " + "; ".join(parts)


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]

    def line(cells):
        return "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"

    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def split_base(name):
    """What `name` is measured against: the program's shape (two images, ordinary pages, rows
    top-down) with the same stores; that shape with streaming stores against plain ones."""
    if name == "Split/2/streaming":
        return "Split/2/plain"  # the stores themselves
    if name == "FrameX11/shm":
        return "Split/2"  # the program, against the shape it has with the better stores
    if name.startswith("FrameX11/shm/"):
        return "FrameX11/shm"  # its stores fixed, against its own choice
    return "Split/2/" + name.split("/")[2]


SPLIT_STEPS = ("compose", "wait", "flip", "put")


def split_table(data, errors):
    """Where a changing frame's time goes: per shape, the rate, its ratio within each round to the
    program's shape with the same stores, and each step's mean microseconds a frame (medians over
    the rounds)."""
    fps = Group(data, lambda b: b.get("fps"), errors)
    fps.add_best("Split/2", ("Split/2/plain", "Split/2/streaming"))
    steps = {s: Group(data, lambda b, s=s: b.get(s + "_us"), []) for s in SPLIT_STEPS}
    preempted = Group(data, lambda b: b.get("preempted"), [])
    server = Group(data, lambda b: b.get("server_us"), [])
    rows = []
    names = []
    for b in (data or {}).get("benchmarks", []):
        name = base(b.get("run_name", b["name"]))
        if name not in names:
            names.append(name)
    for name in names:
        if fps.get(name) is None:
            rows.append((name, "skipped", "") + ("",) * (len(SPLIT_STEPS) + 2))
            continue
        ref = split_base(name)
        r = fps.ratio(name, ref) if ref and ref != name else None
        label = "Split/2 (better stores)" if ref == "Split/2" else ref
        rows.append((name, f"{fps.get(name):.0f} fps", f"{r:.3f} x {label}" if r else "") +
                    tuple(f"{steps[s].get(name):.1f}" if steps[s].get(name) is not None
                          else "" for s in SPLIT_STEPS) +
                    (f"{preempted.get(name):.2f}" if preempted.get(name) is not None else "",
                     f"{server.get(name):.1f}" if server.get(name) is not None else ""))
    print_table(("shape", "median", "ratio") + tuple(s + " us" for s in SPLIT_STEPS) +
                ("preempted", "server us"), rows)
    print()
    print(f"rounds: {', '.join(map(str, fps.count())) or '-'}; steps are mean microseconds a "
          "frame in each run, preempted the involuntary context switches a frame, server us the "
          "X server's CPU time a frame, medians over the rounds")


# The frame rows whose X server's CPU time is shown beside their rate.
SERVER_ROWS = ("FrameX11/shm", "PutShmPipelined/plain", "PutShmPipelined/streaming",
               "PutShmSerial/plain", "PutShmSerial/streaming", "PutShmStatic", "FrameSDL",
               "FrameX11/noshm", "PutImageRoundTrip")


def server_table(data):
    """How busy the X server was in each run: the share of one CPU it used, and its CPU time a
    frame (medians over the rounds). A loop whose server is busy all the time goes at the
    server's pace, whatever the client does."""
    busy = Group(data, lambda b: b.get("server_busy"), [])
    per_frame = Group(data, lambda b: b.get("server_us"), [])
    rows = [(name, f"{busy.get(name):.2f}", f"{per_frame.get(name):.1f} us")
            for name in SERVER_ROWS if busy.get(name) is not None and per_frame.get(name)]
    if rows:
        print_table(("X server's CPU", "busy (share of a CPU)", "a frame"), rows)
        print()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work")
    parser.add_argument("--placement", default="unpinned")
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--json")
    args = parser.parse_args()
    work, smoke = args.work, args.smoke

    errors = []
    raw = {g: load(work, g) for g in ("compose", "frame", "frame-wayland", "frame-wayland-mutter",
                                      "startup", "split")}
    alloc = load(work, "alloc")
    compose = Group(raw["compose"], lambda b: b["real_time"] * UNIT_US[b.get("time_unit", "ns")],
                    errors)
    frame = Group(raw["frame"], lambda b: b.get("fps"), errors)
    # The Wayland variants run in a process of their own per compositor (see scripts/bench), in
    # rounds as well.
    waylands = [(compositor, Group(raw[g], lambda b: b.get("fps"), errors))
                for compositor, g in (("sway", "frame-wayland"),
                                      ("mutter", "frame-wayland-mutter"))]

    # Start-up: the median over the starts, in milliseconds.
    startup = {}
    for b in (raw["startup"] or {}).get("benchmarks", []):
        name = base(b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            errors.append((name, b.get("error_message", "error")))
            continue
        if b.get("aggregate_name") == "median" or b.get("run_type") == "iteration":
            unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ms")]
            startup.setdefault(name, {}).setdefault(b.get("aggregate_name", ""), []).append(
                b["real_time"] * unit)
    startup = {n: statistics.median(v.get("median") or v[""]) for n, v in startup.items()}

    # Allocations counted by the test over 1,000 steady frames, per case.
    allocs = {}
    for suite in (alloc or {}).get("testsuites", []):
        for case in suite.get("testsuite", []):
            if "allocations" in case:
                allocs[case["name"].split("/")[-1]] = int(case["allocations"])

    rows = []

    def judged(met):
        return "n/a (smoke)" if smoke else ("yes" if met else "NO")

    def ratio_row(group, figure, name, ref, target_text, test, fmt):
        value = group.get(name)
        if value is None:
            rows.append((figure, "skipped", "", target_text, "n/a"))
        elif group.get(ref) is None:
            rows.append((figure, fmt(value), "no " + ref, target_text, "n/a"))
        else:
            r = group.ratio(name, ref)
            met = "" if test is None else judged(test(r))
            rows.append((figure, fmt(value), f"{r:.3f} x {ref}", target_text, met))

    def plain_row(figure, value, fmt, note):
        rows.append((figure, fmt(value) if value is not None else "skipped", "", note, ""))

    us = lambda v: f"{v:.1f} us"
    fps = lambda v: f"{v:.0f} fps"
    ms = lambda v: f"{v:.1f} ms"

    # Compose: microseconds per frame, lower is better.
    c = compose
    ratio_row(c, "ComposeFrame", "ComposeFrame", "MemcpyRows",
              "<= 1.05 x MemcpyRows", lambda r: r <= 1.05, us)
    ratio_row(c, "ComposeFrame", "ComposeFrame", "SdlBlit", "< 1 x SdlBlit",
              lambda r: r < 1, us)
    ratio_row(c, "ComposeFrame", "ComposeFrame", "PixmanBlt", "< 1 x PixmanBlt",
              lambda r: r < 1, us)
    ratio_row(c, "ComposeKeyed", "ComposeKeyed", "ComposeFrame",
              "<= 2 x ComposeFrame", lambda r: r <= 2, us)
    ratio_row(c, "ComposeKeyedMixed", "ComposeKeyedMixed", "ComposeFrame",
              "(keyed, 1 key pixel in 8)", None, us)
    plain_row("MemcpyRows", c.get("MemcpyRows"), us, "(the limit)")
    for name in ("SdlBlit", "PixmanBlt"):
        ratio_row(c, name, name, "MemcpyRows", "(peer)", None, us)

    # Frame: frames per second, higher is better. A changing frame's bounds take, in each round,
    # the better of their two store kinds.
    f = frame
    for bound in ("PutShmFresh", "PutShmSerial", "PutShmPipelined"):
        f.add_best(bound, (bound + "/plain", bound + "/streaming"))
    # Each row: the figure, the variant, what it is judged against, the target's text and its
    # test on the ratio (None: shown, not judged).
    frame_rows = [
        ("FrameX11 MIT-SHM", "FrameX11/shm", "PutShmSerial", ">= 0.90 x PutShmSerial",
         lambda r: r >= 0.90),
        ("FrameX11 MIT-SHM", "FrameX11/shm", "FrameSDL", ">= 1.5 x FrameSDL",
         lambda r: r >= 1.5),
        ("FrameX11 MIT-SHM", "FrameX11/shm", "FrameWine", ">= 2 x FrameWine",
         lambda r: r >= 2),
        ("FrameX11 MIT-SHM", "FrameX11/shm", "PutShmPipelined", "(the server's own rate)", None),
        ("FrameX11 MIT-SHM", "FrameX11/shm", "PutShmFresh", "(no compose)", None),
        ("FrameX11 MIT-SHM", "FrameX11/shm", "PutShmStatic", "(static)", None),
        ("FrameX11 XPutImage", "FrameX11/noshm", "PutImageRoundTrip",
         ">= 0.90 x PutImageRoundTrip", lambda r: r >= 0.90),
        # Memory passed by descriptor (FrameX11/shm) against SysV segments, on the same server.
        ("FrameX11 MIT-SHM", "FrameX11/shm", "FrameX11/shm-id", ">= 0.97 x FrameX11/shm-id",
         lambda r: r >= 0.97),
        ("FrameX11 16-bit", "FrameX11/depth16", "FrameX11/shm", "(16-bit screen, converted)",
         None),
        ("MeasureCommand", "MeasureCommand", "ProgramTitle", ">= 0.98 x ProgramTitle",
         lambda r: r >= 0.98),
    ]
    for figure, name, ref, target_text, test in frame_rows:
        ratio_row(f, figure, name, ref, target_text, test, fps)
    for name, note in (("FrameX11/shm-id", "(MIT-SHM by SysV id)"),
                       ("PutShmSerial", "(serial bound: best store)"),
                       ("PutShmSerial/plain", "(compose, rows, put, wait)"),
                       ("PutShmSerial/streaming", "(compose, rows, put, wait)"),
                       ("PutShmFresh", "(fresh rows: best store)"),
                       ("PutShmFresh/plain", "(rows, put, wait)"),
                       ("PutShmFresh/streaming", "(rows, put, wait)"),
                       ("PutShmPipelined", "(fresh rows, two images: best store)"),
                       ("PutShmPipelined/plain", "(rows, put; two in flight)"),
                       ("PutShmPipelined/streaming", "(rows, put; two in flight)"),
                       ("PutShmStatic", "(static bound)"),
                       ("PutImageRoundTrip", "(round trip a frame)"),
                       ("FrameSDL", "(peer)"), ("FrameWine", "(peer)"),
                       ("ProgramTitle", "(the program's title)")):
        plain_row(name, f.get(name), fps, note)

    # Wayland, on each compositor: the program's loop against the bare client doing the same work
    # at the same pace, against itself committing every frame (the pace of old), and against the
    # X11 build under the same compositor's XWayland.
    for compositor, w in waylands:
        at = f" ({compositor})"
        wayland_rows = [
            ("FrameWayland", "CommitShmSerial", ">= 0.90 x CommitShmSerial", lambda r: r >= 0.90),
            ("FrameWayland", "FrameWayland/unpaced", ">= 1.0 x FrameWayland/unpaced",
             lambda r: r >= 1.0),
            ("FrameWayland", "FrameX11/xwayland", ">= 1.0 x FrameX11/xwayland",
             lambda r: r >= 1.0),
            ("FrameWayland", "CommitShmFresh", "(no compose)", None),
        ]
        for name, ref, target_text, test in wayland_rows:
            ratio_row(w, name + at, name, ref, target_text, test, fps)
        for name, note in (("FrameWayland/unpaced", "(the loop committing every frame)"),
                           ("CommitShmSerial", "(serial bound: compose, rows, paced commit)"),
                           ("CommitShmFresh", "(fresh rows, paced commit)"),
                           ("CommitShmUnpaced", "(serial work, a commit every frame)"),
                           ("FrameX11/xwayland", "(X11 build, MIT-SHM, under XWayland)")):
            plain_row(name + at, w.get(name), fps, note)

    for label, prefix in (("memory", "Memory"), ("X11 MIT-SHM", "X11"),
                          ("X11 XPutImage", "X11PutImage"), ("Wayland (own code)", "Wayland")):
        frames_n = allocs.get(prefix + "Frames")
        loop_n = allocs.get(prefix + "ProgramLoop")
        if frames_n is None and loop_n is None:
            rows.append((f"Allocations, {label}", "not run" if smoke else "skipped", "",
                         "0 per frame", "n/a"))
            continue
        text = (f"frames {frames_n if frames_n is not None else '-'}, "
                f"loop {loop_n if loop_n is not None else '-'} / 1000")
        rows.append((f"Allocations, {label}", text, "", "0 per frame",
                     "yes" if frames_n == 0 and loop_n == 0 else "NO"))

    for name, label in (("StartupMemory", "First frame, memory"),
                        ("StartupX11", "First frame, X11")):
        v = startup.get(name)
        if v is None:
            rows.append((label, "skipped", "", "<= 50 ms", "n/a"))
        else:
            rows.append((label, ms(v), "", "<= 50 ms", judged(v <= 50)))

    print(machine(args.placement))
    distance = distances(work)
    if distance:
        print(distance)
    print()
    if any(raw[g] for g in ("compose", "frame", "startup")):
        print_table(("figure", "median", "ratio", "target", "met?"), rows)
        print()
        server_table(raw["frame"])
        print(f"rounds: compose {', '.join(map(str, compose.count())) or '-'}, frame "
              f"{', '.join(map(str, frame.count())) or '-'}, "
              + "".join(f"frame-wayland on {c} {', '.join(map(str, w.count())) or '-'}, "
                        for c, w in waylands)
              + "figures are medians over the rounds, ratios medians of the ratios within each "
              "round")
        print()
    if raw["split"]:
        split_table(raw["split"], errors)
    for name, message in errors:
        print(f"skipped {name}: {message}")

    if args.json:
        with open(args.json, "w") as out:
            json.dump(dict(raw, alloc=alloc), out, indent=1)

    if smoke:
        # Every benchmark must have run; only the Wine figure (smoke leaves it out) and huge pages
        # (where the system has none to give) may be missing.
        bad = [(n, m) for n, m in errors
               if n != "FrameWine" and not m.startswith("no huge pages")]
        for name in ("ComposeFrame", "ComposeKeyed", "MemcpyRows"):
            if compose.get(name) is None:
                bad.append((name, "did not run"))
        if bad:
            print("smoke run failed: " + "; ".join(f"{n}: {m}" for n, m in bad), file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
