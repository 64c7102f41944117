#!/usr/bin/env python3
"""Checks the JSON object the measuring command printed for a run of a fixed frame count.

usage: check_run.py FILE.json FRAMES VERSION
Prints one line: the run's figures, or the problems. Exit status 0 when the object parses and
says FRAMES frames in a positive time, valid and complete, from the command of version VERSION;
1 otherwise.
"""

import json
import sys


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, frames, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    try:
        with open(path) as f:
            run = json.load(f)
    except (OSError, ValueError) as error:
        print(f"{path}: {error}")
        return 1
    if not isinstance(run, dict):
        print(f"{path}: not a JSON object")
        return 1
    problems = []
    if run.get("frames") != frames:
        problems.append(f"frames {run.get('frames')!r}, not {frames}")
    seconds = run.get("seconds")
    if not isinstance(seconds, (int, float)) or seconds <= 0:
        problems.append(f"seconds {seconds!r}")
    if run.get("valid") is not True:
        problems.append(f"valid {run.get('valid')!r} ({run.get('reason')!r})")
    if run.get("version") != version:
        problems.append(f"version {run.get('version')!r}, not {version!r}")
    if run.get("complete") is not True:
        problems.append(f"complete {run.get('complete')!r}")
    if problems:
        print("; ".join(problems))
        return 1
    print(f"{frames} frames in {seconds:.3f} s, valid and complete, version {version},"
          f" present path {run.get('present_path')!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
