#!/bin/bash
# End-to-end checks of the native program (build/native/app/brindlework) on private Xvfb servers:
# the same window checks with MIT-SHM and with the server started without it, Alt+F4, a missing
# display and a display server that goes away while the program runs.
#
# usage: scripts/e2e/native.sh     (BW_BUILD_NATIVE: the native build folder, default build/native;
#                                   BW_NATIVE_PROGRAM: the program to check, default
#                                   $BW_BUILD_NATIVE/app/brindlework (an installed one, say);
#                                   BW_E2E_OUT: where logs and screenshots go, default
#                                   $BW_BUILD_NATIVE/e2e; BW_NATIVE_EMULATOR: a command the program
#                                   runs under, such as qemu-aarch64 for the arm64 build)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin native native e2e log png
program=${BW_NATIVE_PROGRAM:-$E2E_NATIVE_BUILD/app/brindlework}
read -r -a emulator <<<"${BW_NATIVE_EMULATOR:-}"
e2e_need_built "$program"
e2e_require Xvfb xdotool xwininfo import python3 "${emulator[@]:0:1}" || exit 1
run=("${emulator[@]}" "$program")

# The window checks, once with the shared-memory path and once with XPutImage.
for variant in shm no-shm; do
    if [[ $variant == shm ]]; then
        e2e_start_xvfb || exit 1
    else
        e2e_start_xvfb -extension MIT-SHM || exit 1
    fi
    e2e_check_window_run "window-$variant" wm "${run[@]}"
    e2e_check_window_run "alt-f4-$variant" altf4 "${run[@]}"
    e2e_stop_xvfb
done

# No display: exit status 1 and one line naming the display.
unused=$(e2e_unused_display)
e2e_check_no_display no-display-unset "" 1 \
    '^brindlework: cannot open display \(DISPLAY is not set\)$' "${run[@]}"
e2e_check_no_display no-display-refused "$unused" 1 \
    "^brindlework: cannot open display '$unused'\$" "${run[@]}"

# The server killed under the running program.
for variant in shm no-shm; do
    E2E_XVFB_EXTRA=()
    [[ $variant == no-shm ]] && E2E_XVFB_EXTRA=(-extension MIT-SHM)
    e2e_check_server_loss "server-loss-$variant" \
        "^brindlework: lost connection to display ':[0-9]+'\$" "${run[@]}"
done

e2e_finish
