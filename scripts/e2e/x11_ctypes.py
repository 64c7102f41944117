"""libX11 through ctypes, for the checks' own X clients (wm_close.py, wm_state.py, x11_peer.py):
the calls they make with their prototypes, the event union they send, and WM_STATE as a window
manager writes it. Standard library only.
"""
import ctypes
import ctypes.util
import sys

CLIENT_MESSAGE = 33
DESTROY_NOTIFY = 17
STRUCTURE_NOTIFY_MASK = 1 << 17
PROP_MODE_REPLACE = 0
POINTER_ROOT = 1
CURRENT_TIME = 0
WM_STATES = {"normal": 1, "iconic": 3}

_DISPLAY = ctypes.c_void_p
_WINDOW = ctypes.c_ulong
_INT_P = ctypes.POINTER(ctypes.c_int)
_UINT_P = ctypes.POINTER(ctypes.c_uint)
_ULONG_P = ctypes.POINTER(ctypes.c_ulong)


class ClientMessageData(ctypes.Union):
    _fields_ = [("b", ctypes.c_char * 20), ("s", ctypes.c_short * 10), ("l", ctypes.c_long * 5)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ClientMessageData)]


class XDestroyWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    # Xlib pads the union to 24 longs.
    _fields_ = [("xclient", XClientMessageEvent), ("xdestroywindow", XDestroyWindowEvent),
                ("pad", ctypes.c_long * 24)]


# name: (result type, argument types)
_PROTOTYPES = {
    "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
    "XCloseDisplay": (ctypes.c_int, [_DISPLAY]),
    "XSync": (ctypes.c_int, [_DISPLAY, ctypes.c_int]),
    "XInternAtom": (ctypes.c_ulong, [_DISPLAY, ctypes.c_char_p, ctypes.c_int]),
    "XChangeProperty": (ctypes.c_int, [_DISPLAY, _WINDOW, ctypes.c_ulong, ctypes.c_ulong,
                                       ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                       ctypes.c_int]),
    "XSendEvent": (ctypes.c_int, [_DISPLAY, _WINDOW, ctypes.c_int, ctypes.c_long,
                                  ctypes.POINTER(XEvent)]),
    "XMapWindow": (ctypes.c_int, [_DISPLAY, _WINDOW]),
    "XMapRaised": (ctypes.c_int, [_DISPLAY, _WINDOW]),
    "XUnmapWindow": (ctypes.c_int, [_DISPLAY, _WINDOW]),
    "XMoveWindow": (ctypes.c_int, [_DISPLAY, _WINDOW, ctypes.c_int, ctypes.c_int]),
    "XResizeWindow": (ctypes.c_int, [_DISPLAY, _WINDOW, ctypes.c_uint, ctypes.c_uint]),
    "XDefaultRootWindow": (ctypes.c_ulong, [_DISPLAY]),
    "XTranslateCoordinates": (ctypes.c_int, [_DISPLAY, _WINDOW, _WINDOW, ctypes.c_int,
                                             ctypes.c_int, _INT_P, _INT_P, _ULONG_P]),
    "XGetGeometry": (ctypes.c_int, [_DISPLAY, ctypes.c_ulong, _ULONG_P, _INT_P, _INT_P, _UINT_P,
                                    _UINT_P, _UINT_P, _UINT_P]),
    "XCreateSimpleWindow": (ctypes.c_ulong, [_DISPLAY, _WINDOW, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_ulong, ctypes.c_ulong]),
    "XGetSelectionOwner": (ctypes.c_ulong, [_DISPLAY, ctypes.c_ulong]),
    "XSetInputFocus": (ctypes.c_int, [_DISPLAY, _WINDOW, ctypes.c_int, ctypes.c_ulong]),
}


def load():
    """libX11 with the prototypes above set."""
    xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(xlib, name)
        function.restype = restype
        function.argtypes = argtypes
    return xlib


def open_display(program):
    """(xlib, display) for $DISPLAY; display is None, after a line naming PROGRAM, when it
    cannot be opened."""
    xlib = load()
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.stderr.write(f"{program}: cannot open display\n")
        return xlib, None
    return xlib, display


def set_wm_state(xlib, display, window, state, times=1):
    """Writes WM_STATE (the state, no icon window) on the window, TIMES times."""
    wm_state = xlib.XInternAtom(display, b"WM_STATE", 0)
    # Format 32 data is an array of C longs, whatever their size.
    value = (ctypes.c_long * 2)(WM_STATES[state], 0)
    for _ in range(times):
        xlib.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE,
                             ctypes.cast(value, ctypes.c_void_p), 2)
