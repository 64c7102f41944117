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
import signal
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
    xlib.XDefaultRootWindow.restype = ctypes.c_ulong
    xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong)]
    xlib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint),
                                  ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
    xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                         ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XGetSelectionOwner.restype = ctypes.c_ulong
    xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return xlib


def cover(xlib, display, window, size):
    root = xlib.XDefaultRootWindow(display)
    x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
    xlib.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                               ctypes.byref(child))
    parent = ctypes.c_ulong()
    gx, gy = ctypes.c_int(), ctypes.c_int()
    w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    xlib.XGetGeometry(display, window, ctypes.byref(parent), ctypes.byref(gx), ctypes.byref(gy),
                      ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
    width, height = (size[0], size[1]) if size else (w.value, h.value)
    over = xlib.XCreateSimpleWindow(display, root, x.value, y.value, width, height, 0, 0, 0xFF0000)
    xlib.XMapRaised(display, over)
    xlib.XSync(display, 0)
    print("covered", flush=True)
    # Ended by a signal; the server takes the window away with the connection.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()


def main():
    args = sys.argv[1:]
    shapes = {"move": (3,), "resize": (3,), "forge-destroy": (1,), "wm-state-flood": (3,),
              "cover": (1, 3), "cm-owned": (0,)}
    if not args or args[0] not in shapes or len(args) - 1 not in shapes[args[0]]:
        sys.stderr.write(__doc__)
        return 2
    command = args[0]
    window = int(args[1], 0) if len(args) > 1 else 0
    xlib = load()
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write("x11_peer.py: cannot open display\n")
        return 1
    if command == "cm-owned":
        atom = xlib.XInternAtom(display, b"_NET_WM_CM_S0", 0)
        owned = xlib.XGetSelectionOwner(display, atom) != 0
        xlib.XCloseDisplay(display)
        return 0 if owned else 1
    if command == "cover":
        return cover(xlib, display, window, [int(a) for a in args[2:]])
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
