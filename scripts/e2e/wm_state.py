#!/usr/bin/env python3
"""Moves an X window between the ICCCM states the way a window manager does: it writes WM_STATE
(type WM_STATE, the state and no icon window) on the window and, with --unmap or --map, unmaps or
maps the window as well (a manager unmaps a window it iconifies and maps it again on restore).
Standard library only: libX11 through ctypes.

usage: wm_state.py WINDOW_ID normal|iconic [--unmap|--map]   (the display is $DISPLAY)
"""
import ctypes
import ctypes.util
import sys

STATES = {"normal": 1, "iconic": 3}
PROP_MODE_REPLACE = 0


def main():
    args = sys.argv[1:]
    action = None
    if args and args[-1] in ("--unmap", "--map"):
        action = args.pop()
    if len(args) != 2 or args[1] not in STATES:
        sys.stderr.write("usage: wm_state.py WINDOW_ID normal|iconic [--unmap|--map]\n")
        return 2
    window = int(args[0], 0)
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_void_p, ctypes.c_int]
    xlib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write("wm_state.py: cannot open display\n")
        return 1
    wm_state = xlib.XInternAtom(display, b"WM_STATE", 0)
    # Format 32 data is an array of C longs, whatever their size.
    data = (ctypes.c_long * 2)(STATES[args[1]], 0)
    # One order of the two; managers differ, and the window must follow either.
    if action == "--unmap":
        xlib.XUnmapWindow(display, window)
    xlib.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE,
                         ctypes.cast(data, ctypes.c_void_p), 2)
    if action == "--map":
        xlib.XMapWindow(display, window)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
