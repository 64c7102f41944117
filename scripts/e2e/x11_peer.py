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
  x11_peer.py focus-pointer-root         gives the keyboard focus back to the window under the
                                         pointer (PointerRoot), as the server starts

The display is $DISPLAY. Standard library only: libX11 through ctypes.
"""
import ctypes
import signal
import sys

import x11_ctypes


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
              "cover": (1, 3), "cm-owned": (0,), "focus-pointer-root": (0,)}
    if not args or args[0] not in shapes or len(args) - 1 not in shapes[args[0]]:
        sys.stderr.write(__doc__)
        return 2
    command = args[0]
    window = int(args[1], 0) if len(args) > 1 else 0
    xlib, display = x11_ctypes.open_display("x11_peer.py")
    if not display:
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
        event = x11_ctypes.XEvent()
        event.xdestroywindow.type = x11_ctypes.DESTROY_NOTIFY
        event.xdestroywindow.event = window
        event.xdestroywindow.window = window
        xlib.XSendEvent(display, window, 0, x11_ctypes.STRUCTURE_NOTIFY_MASK, ctypes.byref(event))
    elif command == "focus-pointer-root":
        xlib.XSetInputFocus(display, x11_ctypes.POINTER_ROOT, x11_ctypes.POINTER_ROOT,
                            x11_ctypes.CURRENT_TIME)
    else:
        count, state = int(args[2]), args[3]
        if state not in x11_ctypes.WM_STATES:
            sys.stderr.write(__doc__)
            return 2
        x11_ctypes.set_wm_state(xlib, display, window, state, count)
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0


if __name__ == "__main__":
    sys.exit(main())
