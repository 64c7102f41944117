#!/bin/bash
# End-to-end checks of the native program on X servers that are not the easy case:
#   - the program in an IPC namespace of its own, the server in another one that holds segments
#     under the ids the program's segments get: the frame must still be exact (frames passed by
#     file descriptor, or through XPutImage once the program finds that the server's segment is
#     not its own), and the server's segments byte for byte as they were;
#   - screens of depth 16 and 30: the tiling in the visual's own bits (an XWD dump, not a PNG);
#   - an 8-bit PseudoColor screen: one line, status 1;
#   - a 16-bit screen with a DirectColor default visual: the TrueColor one it also offers, and the
#     tiling in its bits;
#   - BRINDLEWORK_X11_SHM holding escape sequences and a newline: one line, shown escaped;
#   - a 1x1 window with BRINDLEWORK_X11_SHM=id: its frames still go by MIT-SHM id;
#   - a server that accepts the connection and never answers: one line within the bound,
#     status 1 (the program and brindlework-measure);
#   - the window destroyed by another client (xdotool windowclose): one line, status 1.
#
# usage: scripts/e2e/x11_faults.sh  (BW_BUILD_NATIVE: the native build folder, default
#                                    build/native; BW_E2E_OUT: where logs and screenshots go,
#                                    default $BW_BUILD_NATIVE/e2e-x11-faults)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin x11-faults native e2e-x11-faults log png xwd txt
build=$E2E_NATIVE_BUILD
program=$build/app/brindlework
e2e_need_built "$program"
e2e_require Xvfb xdotool xwininfo xprop xwd import python3 unshare nsenter || exit 1

# One frame's image at 32 bits a pixel: the size of each segment the program makes.
FRAME_BYTES=$((640 * 480 * 4))

# present_path ID: how the window's frames reach the server, as the program publishes it.
present_path() {
    xprop -id "$1" _BRINDLEWORK_PRESENT 2>/dev/null | sed -n 's/^_BRINDLEWORK_PRESENT(STRING) = "\(.*\)"$/\1/p'
}

# run_window LABEL SHOT PATH COMMAND...: one run of the program on $DISPLAY: the frame-rate title,
# the present path PATH ("MIT-SHM fd", "MIT-SHM id" or "XPutImage"), a screenshot (SHOT: png or
# xwd) equal to the tiling, then a window manager's close and exit status 0.
run_window() {
    local label=$1 kind=$2 want_path=$3
    shift 3
    local log="$E2E_OUT/$label.log" shot="$E2E_OUT/$label.$kind" path result
    e2e_launch "$log" "$@"
    local pid=$E2E_PROGRAM_PID
    if ! e2e_wait_window "$pid" '^Brindlework' 20; then
        e2e_fail "$label: no window titled Brindlework appeared (log: $log: $(head -c 300 "$log"))"
        e2e_end "$pid"
        return
    fi
    local id=$E2E_WINDOW
    if ! e2e_wait_title "$id" '^Brindlework FPS:[1-9][0-9]*$' 10; then
        e2e_fail "$label: title stayed '$E2E_TITLE', never 'Brindlework FPS:N'"
    fi
    path=$(present_path "$id")
    if [[ "$path" == "$want_path" ]]; then
        e2e_pass "$label: frames go by $path"
    else
        e2e_fail "$label: frames go by '$path', expected '$want_path'"
    fi
    if [[ $kind == xwd ]]; then
        xwd -silent -id "$id" -out "$shot" 2>>"$log"
    else
        import -window "$id" "png24:$shot" 2>>"$log"
    fi
    if [[ ! -s "$shot" ]]; then
        e2e_fail "$label: screenshot failed (log: $log)"
    elif result=$(python3 "$E2E_DIR/compare_tiling.py" "$shot" "$E2E_TILE" --scale 2 \
        --width 640 --height 480); then
        e2e_pass "$label: $result"
    else
        e2e_fail "$label: screenshot differs from the tiling: $result ($shot)"
    fi
    e2e_wm_close "$id"
    if ! e2e_wait_exit "$pid" 10; then
        e2e_fail "$label: still running 10 s after the close request"
        e2e_end "$pid"
    elif ((E2E_EXIT != 0)); then
        e2e_fail "$label: closed, exit status $E2E_EXIT (log: $log)"
    elif [[ -s "$log" ]]; then
        e2e_fail "$label: closed with status 0, but the program wrote: $(head -c 300 "$log")"
    else
        e2e_pass "$label: closed, exit status 0, nothing on stderr"
    fi
}

# --- The program and the server in different IPC namespaces ---------------------------------
if ! unshare --ipc true 2>/dev/null; then
    e2e_skip "IPC namespaces: unshare --ipc is not permitted here"
else
    # LABEL SEGMENT_SIZES PATH [ENV...]: a server in a namespace of its own holding one segment of
    # each size (ids 0, 1, ...), the program in another with the given environment.
    namespaced_run() {
        local label=$1 sizes=$2 want_path=$3
        shift 3
        local state="$E2E_OUT/$label-segments.txt" server ours theirs
        # shellcheck disable=SC2086 # the sizes are words
        XVFB_WRAPPER=(unshare --ipc python3 "$E2E_DIR/ipc_segments.py" make "$state" $sizes --)
        e2e_start_xvfb -screen 0 1024x768x24
        local started=$?
        XVFB_WRAPPER=()
        if ((started != 0)); then
            e2e_fail "$label: Xvfb did not start in a namespace of its own"
            return
        fi
        server=$E2E_XVFB_PID
        ours=$(readlink /proc/self/ns/ipc)
        theirs=$(readlink "/proc/$server/ns/ipc")
        if [[ -z "$theirs" || "$theirs" == "$ours" ]]; then
            e2e_fail "$label: the server is not in an IPC namespace of its own"
            e2e_stop_xvfb
            return
        fi
        run_window "$label" png "$want_path" env "$@" unshare --ipc "$program"
        if result=$(nsenter --ipc="/proc/$server/ns/ipc" \
            python3 "$E2E_DIR/ipc_segments.py" check "$state" 2>&1); then
            e2e_pass "$label: the server's own segments: $result"
        else
            e2e_fail "$label: the server's own segments: $result"
        fi
        e2e_stop_xvfb
    }

    # Segments of a frame's size: the server would show their contents as frames.
    namespaced_run ipc-fd "$FRAME_BYTES $FRAME_BYTES $FRAME_BYTES $FRAME_BYTES" "MIT-SHM fd"
    namespaced_run ipc-id-large "$FRAME_BYTES $FRAME_BYTES $FRAME_BYTES $FRAME_BYTES" \
        XPutImage BRINDLEWORK_X11_SHM=id
    # Smaller ones: the server would refuse the first frame (BadValue).
    namespaced_run ipc-id-small "4096 4096 4096 4096" XPutImage BRINDLEWORK_X11_SHM=id
fi

# --- Screens of other depths -----------------------------------------------------------------
for depth in 16 30; do
    if ! e2e_start_xvfb -screen 0 1024x768x$depth; then
        e2e_fail "depth-$depth: Xvfb did not start"
        continue
    fi
    run_window "depth-$depth" xwd "MIT-SHM fd" "$program"
    run_window "depth-$depth-put" xwd XPutImage env BRINDLEWORK_X11_SHM=off "$program"
    e2e_stop_xvfb
done

# An 8-bit screen has a PseudoColor default visual: refused in one line.
if e2e_start_xvfb -screen 0 1024x768x8; then
    e2e_check_no_display depth-8 "$DISPLAY" 1 \
        "^brindlework: display ':[0-9]+' has a PseudoColor default visual of depth 8; only TrueColor of depth 15, 16, 24, 30 or 32 is supported$" \
        "$program"
    e2e_stop_xvfb
else
    e2e_fail "depth-8: Xvfb did not start"
fi

# A 16-bit screen whose default visual is DirectColor also offers TrueColor: the window takes that.
if e2e_start_xvfb -screen 0 1024x768x16 -cc 5; then
    run_window directcolor-16 xwd "MIT-SHM fd" "$program"
    e2e_stop_xvfb
else
    e2e_fail "directcolor-16: Xvfb did not start"
fi

# --- Values from outside, and a server that never answers ------------------------------------
e2e_start_xvfb || exit 1
# A value that would clear the terminal and start a second line is shown escaped, on one line.
e2e_check_no_display shm-escaped "$DISPLAY" 1 \
    "^brindlework: BRINDLEWORK_X11_SHM is '\\\\x1b\\[2J\\\\x0aX'; it takes auto, id or off\$" \
    env BRINDLEWORK_X11_SHM=$'\e[2J\nX' "$program"
# A window of one pixel keeps its SysV segments (their proof has one pixel to show).
e2e_launch "$E2E_OUT/one-pixel-id.log" env BRINDLEWORK_X11_SHM=id \
    "$build/measure/brindlework-measure" --size 1x1 --frames 20000 --warmup 0.2 \
    "--json=$E2E_OUT/one-pixel-id.json"
if ! e2e_wait_exit "$E2E_PROGRAM_PID" 30; then
    e2e_fail "one-pixel-id: still running after 30 s"
elif ((E2E_EXIT != 0)); then
    e2e_fail "one-pixel-id: exit status $E2E_EXIT (log: $E2E_OUT/one-pixel-id.log)"
elif result=$(python3 "$E2E_DIR/check_measure.py" "$E2E_OUT/one-pixel-id.json" --size 1x1 \
    --frames 20000 --path 'MIT-SHM id'); then
    e2e_pass "one-pixel-id: $result"
else
    e2e_fail "one-pixel-id: $result"
fi
e2e_stop_xvfb
# A stand-in server that accepts connections (the kernel does, on a listening socket) and never
# reads a byte: the program gives up after its bound with one line.
coproc SILENT {
    exec python3 -c 'import socket, sys, signal
for n in range(64700, 64800):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind("\0/tmp/.X11-unix/X%d" % n)  # the abstract name Xlib tries first
    except OSError:
        continue
    s.listen(8)
    print(n, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while True:
        signal.pause()
sys.exit(1)'
}
silent_pid=$SILENT_PID
E2E_PROGRAM_PIDS+=("$silent_pid")
silent=
read -r -t 20 silent <&"${SILENT[0]}" || true
if [[ "$silent" =~ ^[0-9]+$ ]]; then
    for tool in "$program" "$build/measure/brindlework-measure"; do
        e2e_check_no_display "silent-server-$(basename "$tool")" ":$silent" 1 \
            "^brindlework: display ':$silent' did not answer within 5 s\$" "$tool"
    done
else
    e2e_fail "silent-server: the stand-in server did not start"
fi
kill "$silent_pid" 2>/dev/null
wait "$silent_pid" 2>/dev/null

# --- The window destroyed by another client --------------------------------------------------
destroyed_run() {
    local label=$1
    shift
    local log="$E2E_OUT/$label.log"
    e2e_launch "$log" "$@"
    local pid=$E2E_PROGRAM_PID
    if ! e2e_wait_window "$pid" '^Brindlework FPS:' 20; then
        e2e_fail "$label: the program never showed its frame rate (log: $log)"
        e2e_end "$pid"
        return
    fi
    xdotool windowclose "$E2E_WINDOW" 2>>"$E2E_OUT/$label-xdotool.log"
    e2e_expect_end "$label" "$pid" 1 \
        "^brindlework: window 0x[0-9a-f]+ on display ':[0-9]+' was destroyed by another client\$" \
        "its window was destroyed"
}

for variant in shm no-shm; do
    if [[ $variant == shm ]]; then
        e2e_start_xvfb || exit 1
    else
        e2e_start_xvfb -extension MIT-SHM || exit 1
    fi
    destroyed_run "window-destroyed-$variant" "$program"
    e2e_stop_xvfb
done

e2e_finish
