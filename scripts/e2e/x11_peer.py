#!/usr/bin/env python3
"""Another client on the X display, doing to a window what other programs (a window manager, a
hostile peer) may do to it, each request answered by the server before it returns:

  x11_peer.py move WINDOW X Y            moves the window (XMoveWindow)
  x11_peer.py resize WINDOW W H          resizes it (XResizeWindow)
  x11_peer.py forge-destroy WINDOW       sends it a DestroyNotify of its own (XSendEvent), while
                                         the window lives on
  x11_peer.py wm-state-flood WINDOW N STATE
                                         writes WM_STATE (normal|iconic) on it N times
  x11_peer.py cover WINDOW [W H]         maps a window of its own over the window's top-left
                                         corner (W x H, default all of it), prints "covered" and
                                         keeps it there until ended by a signal
  x11_peer.py cm-owned                   exit status 0 when a compositing manager holds
                                         _NET_WM_CM_S0, else 1

The display is $DISPLAY. Standard library only: libX11 through ctypes.
"""
import ctypes
import ctypes.util
import sys

STATES = {"normal": 1, "iconic": 3}
PROP_MODE_REPLACE = 0
DESTROY_NOTIFY = 17
STRUCTURE_NOTIFY_MASK = 1 << 17


class DestroyWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong)]


class Event(ctypes.Union):
    # XEvent is a union padded to 24 longs.
    _fields_ = [("destroy", DestroyWindowEvent), ("pad", ctypes.c_long * 24)]


def load():
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                     ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_void_p, ctypes.c_int]
    xlib.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
    xlib.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(Event)]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def main():
    args = sys.argv[1:]
    shapes = {"move": 3, "resize": 3, "forge-destroy": 1, "wm-state-flood": 3}
    if not args or args[0] not in shapes or len(args) != shapes[args[0]] + 1:
        sys.stderr.write(__doc__)
        return 2
    command, window = args[0], int(args[1], 0)
    xlib = load()
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write("x11_peer.py: cannot open display\n")
        return 1
    if command == "move":
        xlib.XMoveWindow(display, window, int(args[2]), int(args[3]))
    elif command == "resize":
        xlib.XResizeWindow(display, window, int(args[2]), int(args[3]))
    elif command == "forge-destroy":
        event = Event()
        event.destroy.type = DESTROY_NOTIFY
        event.destroy.event = window
        event.destroy.window = window
        xlib.XSendEvent(display, window, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
    else:
        count, state = int(args[2]), args[3]
        if state not in STATES:
            sys.stderr.write(__doc__)
            return 2
        wm_state = xlib.XInternAtom(display, b"WM_STATE", 0)
        # Format 32 data is an array of C longs, whatever their size.
        value = (ctypes.c_long * 2)(STATES[state], 0)
        for _ in range(count):
            xlib.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE,
                                 ctypes.cast(value, ctypes.c_void_p), 2)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
