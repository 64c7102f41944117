#!/usr/bin/env python3
"""Moves an X window between the ICCCM states the way a window manager does: it writes WM_STATE
(type WM_STATE, the state and no icon window) on the window and, with --unmap or --map, unmaps or
maps the window as well (a manager unmaps a window it iconifies and maps it again on restore).
Standard library only: libX11 through ctypes.

usage: wm_state.py WINDOW_ID normal|iconic [--unmap|--map]   (the display is $DISPLAY)
"""
import sys

import x11_ctypes


def main():
    args = sys.argv[1:]
    action = None
    if args and args[-1] in ("--unmap", "--map"):
        action = args.pop()
    if len(args) != 2 or args[1] not in x11_ctypes.WM_STATES:
        sys.stderr.write("usage: wm_state.py WINDOW_ID normal|iconic [--unmap|--map]\n")
        return 2
    window = int(args[0], 0)
    xlib, display = x11_ctypes.open_display("wm_state.py")
    if not display:
        return 1
    # One order of the two; managers differ, and the window must follow either.
    if action == "--unmap":
        xlib.XUnmapWindow(display, window)
    x11_ctypes.set_wm_state(xlib, display, window, args[1])
    if action == "--map":
        xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
