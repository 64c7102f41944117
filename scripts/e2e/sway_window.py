#!/usr/bin/env python3
"""Finds a window in the JSON of `swaymsg -t get_tree` (read from stdin) and prints one line:
"ID X Y WIDTH HEIGHT BORDER NAME", where X Y WIDTH HEIGHT is the window's content (client area)
in output coordinates, without the frame sway draws around it, and BORDER is sway's border kind
("normal", "pixel", "none"; "csd" when the client draws its own frame). Prints nothing and exits 1 when no
window matches. Standard library only.

usage: swaymsg -t get_tree | sway_window.py --app-id brindlework
       swaymsg -t get_tree | sway_window.py --pid 1234
"""
import argparse
import json
import sys


def walk(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from walk(child)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app-id")
    parser.add_argument("--pid", type=int)
    args = parser.parse_args()
    tree = json.load(sys.stdin)
    for node in walk(tree):
        if node.get("type") not in ("con", "floating_con") or node.get("name") is None:
            continue
        if args.app_id is not None and node.get("app_id") != args.app_id:
            continue
        if args.pid is not None and node.get("pid") != args.pid:
            continue
        rect, content = node["rect"], node["window_rect"]
        print(node["id"], rect["x"] + content["x"], rect["y"] + content["y"], content["width"],
              content["height"], node.get("border", "none"), node["name"])
        return 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
