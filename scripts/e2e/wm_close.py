#!/usr/bin/env python3
"""Asks an X window to close the way a window manager does: a WM_PROTOCOLS client message carrying
WM_DELETE_WINDOW, sent to the window itself. (xdotool's close destroys the window instead, which no
window manager does.) Standard library only: libX11 through ctypes.

usage: wm_close.py WINDOW_ID      (decimal or 0x-hex; the display is $DISPLAY)
"""
import ctypes
import sys

import x11_ctypes


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: wm_close.py WINDOW_ID\n")
        return 2
    window = int(sys.argv[1], 0)
    xlib, display = x11_ctypes.open_display("wm_close.py")
    if not display:
        return 1
    event = x11_ctypes.XEvent()
    event.xclient.type = x11_ctypes.CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data.l[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data.l[1] = x11_ctypes.CURRENT_TIME
    status = xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    xlib.XSync(display, 0)
    xlib.XCloseDisplay(display)
    return 0 if status else 1


if __name__ == "__main__":
    sys.exit(main())
