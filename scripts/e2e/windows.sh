#!/bin/bash
# End-to-end checks of the Windows program (build/windows/app/brindlework.exe) under Wine, started
# as a user starts it (no arguments, Wine's default window handling): the window checks of lib.sh
# (the title "Brindlework", then "Brindlework FPS:N"; a 640 x 480 client area; a screenshot equal
# to the tiling of the committed bitmap; exit status 0), once closed by the window manager's
# WM_DELETE_WINDOW request and once by Alt+F4.
#
# usage: scripts/e2e/windows.sh   (DISPLAY: the X server to use, required; BW_BUILD_WINDOWS: the
#                                  windows build folder, default build/windows;
#                                  BW_WINDOWS_PROGRAM: the .exe to check, default
#                                  $BW_BUILD_WINDOWS/app/brindlework.exe; BW_WINE_RUN:
#                                  default scripts/wine-run; WINEPREFIX: default
#                                  $BW_BUILD_WINDOWS/wineprefix; BW_E2E_OUT: logs and screenshots,
#                                  default $BW_BUILD_WINDOWS/e2e)
#
# It uses the display it is given (the e2e stage's Xvfb) rather than a server of its own: the
# prefix's Wine server, services and desktop process are already attached to that display.
#
# What Wine does here (Wine 8, found by running it):
# - Xvfb runs no window manager. In Wine's default "managed" mode the main window is still an
#   ordinary top-level X window (not override-redirect) whose frame a window manager would add, so
#   the X window is exactly the client area and `import -window` takes just the client area. Wine
#   copies the window text to WM_NAME and _NET_WM_NAME at each SetWindowTextA.
# - scripts/wine-run makes test programs unmanaged, but not brindlework.exe. Were it unmanaged, its
#   X window would be override-redirect with Wine's own frame drawn inside, 646 x 505, and the
#   client-area check would fail.
# - Wine lists WM_DELETE_WINDOW in WM_PROTOCOLS and turns the message into WM_SYSCOMMAND SC_CLOSE;
#   Alt+F4 arrives as WM_SYSKEYDOWN VK_F4. DefWindowProcA makes WM_CLOSE of both. Destroying the
#   window then waits about 2 s for a window manager to withdraw it, so each close takes ~2 s.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin windows windows e2e log png
program=${BW_WINDOWS_PROGRAM:-$E2E_WINDOWS_BUILD/app/brindlework.exe}
wine_run=$E2E_WINE_RUN
export WINEPREFIX=${WINEPREFIX:-$E2E_WINDOWS_BUILD/wineprefix}
e2e_need_built "$program"
e2e_need_display ""
e2e_require xdotool xwininfo import python3 setsid || exit 1

# The server and services start here, outside the program's process group (below), so that
# stopping the program never takes them down; with the server up already this returns at once.
if ! "$wine_run" --boot; then
    echo "windows: scripts/wine-run could not set up $WINEPREFIX" >&2
    exit 1
fi

# Each run is a process group (setsid execs in place: a background job of a script leads no
# group): wine-run, the Wine process of the program, and sed. lib.sh's cleanup ends what is left
# of a group that hangs, not just wine-run, which would leave the program running.
e2e_check_window_run window wm setsid "$wine_run" "$program"
e2e_check_window_run alt-f4 altf4 setsid "$wine_run" "$program"

e2e_finish
