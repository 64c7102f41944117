#!/usr/bin/env python3
"""Checks a picture written by brindlework-measure --plot: the SVG (alone, or inline in an HTML
page) parsed by a real XML parser, holding nothing from outside (no scripts, links, fonts or
images), with the texts asked for; then rendered by headless Chromium to a PNG whose pixels show
the axes (long black lines across and down) and the data (pixels of the plot colour), so the
picture is drawn and not blank. Standard library only, plus the chromium command.

usage: check_plot.py PICTURE.svg|PICTURE.html --png OUT.png [--chromium chromium]
                     [--text TEXT]... [--x-axes N] [--min-axis PIXELS]
Prints one line; exit status 0 when everything holds, 1 otherwise.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_tiling import read_png  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
DATA_COLOUR = (0x1F, 0x5F, 0xA8)  # the first report's colour: bars of the per-second counts


def svg_text(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if path.endswith(".html"):
        if re.search(r"<script|<link|\bsrc=", text, re.I):
            raise ValueError("the page loads something from outside")
        start, end = text.find("<svg"), text.rfind("</svg>")
        if start < 0 or end < 0:
            raise ValueError("no inline <svg> in the page")
        text = text[start:end + len("</svg>")]
    return text


def render(chromium, path, png, width, height):
    profile = tempfile.mkdtemp(prefix="bw-chromium.")
    try:
        command = [chromium, "--headless", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--hide-scrollbars", f"--user-data-dir={profile}",
                   f"--window-size={width},{height}", f"--screenshot={png}",
                   "file://" + os.path.abspath(path)]
        # Chromium's sandbox cannot start as root; an unprivileged user keeps it.
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=180, check=False)
        if result.returncode != 0 or not os.path.exists(png):
            raise ValueError(f"chromium exit status {result.returncode}: "
                             f"{result.stderr.decode(errors='replace')[-300:]}")
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def dark(pixel):
    return max(pixel) < 80


def longest_dark_run(pixels):
    run = best = 0
    for pixel in pixels:
        run = run + 1 if dark(pixel) else 0
        best = max(best, run)
    return best


def longest_runs(rows, width, height):
    """Each row's and each column's longest run of dark pixels."""
    across = {y: longest_dark_run(rows[y]) for y in range(height)}
    down = {x: longest_dark_run(row[x] for row in rows) for x in range(width)}
    return across, down


def groups(indexes):
    """Counts runs of neighbouring indexes (a 2 px line covers two rows)."""
    count, last = 0, None
    for i in sorted(indexes):
        if last is None or i > last + 2:
            count += 1
        last = i
    return count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("picture")
    parser.add_argument("--png", required=True)
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--text", action="append", default=[])
    parser.add_argument("--x-axes", type=int, default=3)
    parser.add_argument("--min-axis", type=int, default=700)
    args = parser.parse_args()
    problems = []
    try:
        root = ET.fromstring(svg_text(args.picture))
    except (ValueError, ET.ParseError, OSError) as error:
        print(f"{args.picture}: {error}")
        return 1
    if root.tag != SVG + "svg":
        problems.append(f"root element is {root.tag}, not svg")
    width, height = int(float(root.get("width", "0"))), int(float(root.get("height", "0")))
    if width != 1000 or height < 500:
        problems.append(f"size {width}x{height}, not 1000 wide")
    for element in root.iter():
        name = element.tag.replace(SVG, "")
        if name in ("script", "image", "foreignObject", "style", "a", "use"):
            problems.append(f"<{name}> element: the picture must stand alone")
        for attribute in element.attrib:
            if attribute.endswith("href") or attribute.startswith("on"):
                problems.append(f"<{name} {attribute}>: the picture must stand alone")
    texts = ["".join(t.itertext()) for t in root.iter(SVG + "text")]
    for wanted in args.text:
        if not any(wanted in t for t in texts):
            problems.append(f"no text '{wanted}'")
    if problems:
        print("; ".join(problems))
        return 1

    try:
        render(args.chromium, args.picture, args.png, width, height)
        png_width, png_height, rows = read_png(args.png)
    except (ValueError, OSError, subprocess.TimeoutExpired) as error:
        print(f"rendering: {error}")
        return 1
    across, down = longest_runs(rows, png_width, png_height)
    x_axes = groups(y for y, run in across.items() if run >= args.min_axis)
    y_axes = groups(x for x, run in down.items() if run >= 150)
    data = sum(1 for row in rows for p in row
               if all(abs(a - b) <= 3 for a, b in zip(p, DATA_COLOUR)))
    white = sum(1 for row in rows for p in row if min(p) >= 250)
    if x_axes < args.x_axes:
        problems.append(f"{x_axes} horizontal axes of {args.min_axis} px or more, "
                        f"expected {args.x_axes}")
    if y_axes < 1:
        problems.append("no vertical axis of 150 px or more")
    if data < 2000:
        problems.append(f"only {data} pixels of the data colour")
    if white > png_width * png_height * 0.97 or white < png_width * png_height * 0.3:
        problems.append(f"{white} of {png_width * png_height} pixels white: blank or not a plot")
    if problems:
        print(f"{args.png}: " + "; ".join(problems))
        return 1
    print(f"{len(texts)} texts, rendered {png_width}x{png_height}: {x_axes} x axes, {y_axes} "
          f"y axes, {data} data pixels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
