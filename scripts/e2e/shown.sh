#!/bin/bash
# End-to-end checks that brindlework-measure calls its figures valid only while the whole client
# area reaches the screen, and that other clients' events do not stop it, as a user runs it on
# private Xvfb servers with no window manager (each run's own JSON report parsed by
# check_measure.py):
#   - a 320x240 screen, and --size larger than a 1280x1024 screen: exit 3 and the reason, natively
#     and for the .exe under Wine; natively with --allow-hidden: measured and marked hidden;
#   - the window moved partly off the screen by another client: exit 3 and the part still on it,
#     natively and under Wine; under Wine with --allow-hidden: measured and marked;
#   - the window resized by another client (xdotool windowsize) mid-run: exit 3, natively and
#     under Wine;
#   - the window covered by another, wholly or in part: exit 3; with --allow-hidden: marked;
#   - under a compositing manager (xcompmgr) the covered window is drawn in full: valid;
#   - a DestroyNotify another client forges: the run goes on, valid;
#   - 100000 WM_STATE writes by another client: valid, and no frame takes a second.
#
# usage: scripts/e2e/shown.sh   (BW_BUILD_NATIVE, BW_BUILD_WINDOWS, BW_WINE_RUN as for
#                                measure.sh; logs and reports go to $BW_BUILD_NATIVE/e2e-shown)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin shown native e2e-shown log json csv
native=$E2E_NATIVE_BUILD/measure/brindlework-measure
exe=$E2E_WINDOWS_BUILD/measure/brindlework-measure.exe
wine_run=$E2E_WINE_RUN
peer=$E2E_DIR/x11_peer.py
# A prefix of its own, on the servers started here; made once, it starts in a second or two.
wine_prefix=$E2E_OUT/wineprefix
unset WAYLAND_DISPLAY BRINDLEWORK_DISPLAY

e2e_need_built "$native" "$exe"
e2e_require Xvfb xdotool xcompmgr python3 setsid wineserver || exit 1

# The covering windows, and the prefix's server (the Wine runs, process groups of their own, are
# lib.sh's to end).
HELPER_PIDS=()
s_stop_all() {
    local pid
    for pid in "${HELPER_PIDS[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    HELPER_PIDS=()
    WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null
}
e2e_on_exit s_stop_all

# s_run LABEL STATUS CHECK_ARGS... -- COMMAND...: a run that needs nothing done to it.
s_run() {
    local label=$1 status=$2
    shift 2
    e2e_split "$@"
    e2e_launch "$E2E_OUT/$label.log" "${E2E_COMMAND[@]}" "--json=$E2E_OUT/$label.json"
    e2e_expect_report "$label" "$E2E_PROGRAM_PID" "$status" 30 "${E2E_WORDS[@]}"
}

# s_start LABEL COMMAND...: starts a run and waits until its window shows a frame rate; sets
# S_PID and S_WINDOW. False (after a failure line) when no such window came.
s_start() {
    local label=$1
    shift
    e2e_launch "$E2E_OUT/$label.log" "$@" "--json=$E2E_OUT/$label.json"
    S_PID=$E2E_PROGRAM_PID
    if ! e2e_wait_window "$S_PID" '^Brindlework FPS:[1-9][0-9]*$' 30; then
        e2e_fail "$label: no window titled 'Brindlework FPS:N' appeared (log: $E2E_OUT/$label.log)"
        e2e_end "$S_PID"
        return 1
    fi
    S_WINDOW=$E2E_WINDOW
}

# s_running LABEL WHAT: a failure line unless the run is still going after WHAT was done to it
# (else a run that ended first would pass without having met it).
s_running() {
    if ! kill -0 "$S_PID" 2>/dev/null || [[ "$(e2e_process_state "$S_PID")" == Z ]]; then
        e2e_fail "$1: the run ended before $2"
    fi
}

# s_cover LABEL [W H]: another client's window over S_WINDOW (all of it, or W x H of its corner)
# until s_uncover.
s_cover() {
    local label=$1
    shift
    coproc COVER { exec python3 "$peer" cover "$S_WINDOW" "$@"; }
    HELPER_PIDS+=("$COVER_PID")
    S_COVER_PID=$COVER_PID
    local line=
    read -r -t 20 line <&"${COVER[0]}" || true
    [[ $line == covered ]] || e2e_fail "$label: the covering window did not appear"
}

s_uncover() {
    kill "$S_COVER_PID" 2>/dev/null
    wait "$S_COVER_PID" 2>/dev/null
}

# The .exe under Wine on the current server, in its own prefix and process group; s_wine_stop
# ends the prefix's server after each run, since the next one may be on another server.
wine_exe=(env WINEPREFIX="$wine_prefix" setsid "$wine_run" "$exe")
s_wine_stop() {
    WINEPREFIX=$wine_prefix wineserver -k 2>/dev/null
    WINEPREFIX=$wine_prefix wineserver -w 2>/dev/null
}

not_shown='^the window is not wholly shown: '
# Wine shrinks a window that does not fit the screen, so that its client area is not the asked
# one; either reason is the truth.
not_shown_or_shrunk='^(the window is not wholly shown: |the client area is [0-9]+x[0-9]+, not )'

# A screen smaller than the window.
e2e_start_xvfb -screen 0 320x240x24 || exit 1
s_run native-small-screen 3 --invalid "${not_shown}only \(0,0\)-\(320,240\) of its 640x480 client" \
    -- "$native" --seconds 60 --warmup 0.5
s_run native-small-screen-allowed 0 --hidden -- "$native" --seconds 2 --warmup 0.5 --allow-hidden
if WINEPREFIX=$wine_prefix BW_WINE_PERSIST=5 "$wine_run" --boot; then
    s_run windows-small-screen 3 --path GDI --invalid "$not_shown_or_shrunk" \
        -- "${wine_exe[@]}" --seconds 60 --warmup 0.5
    s_wine_stop
else
    e2e_fail "windows-small-screen: scripts/wine-run could not set up $wine_prefix"
fi
e2e_stop_xvfb

e2e_start_xvfb || exit 1
# A window larger than the screen.
s_run native-large-size 3 --size 2000x1200 \
    --invalid "${not_shown}only \(0,0\)-\(1280,1024\) of its 2000x1200 client" \
    -- "$native" --seconds 60 --warmup 0.5 --size 2000x1200
s_run native-large-size-allowed 0 --size 2000x1200 --hidden \
    -- "$native" --seconds 2 --warmup 0.5 --size 2000x1200 --allow-hidden
s_run windows-large-size 3 --path GDI --size 2000x1200 --invalid "$not_shown_or_shrunk" \
    -- "${wine_exe[@]}" --seconds 60 --warmup 0.5 --size 2000x1200
s_wine_stop

# Moved partly off the screen by another client mid-run: the part left on it is named.
if s_start native-moved "$native" --seconds 60 --warmup 0; then
    python3 "$peer" move "$S_WINDOW" -300 -200
    e2e_expect_report native-moved "$S_PID" 3 30 \
        --invalid "${not_shown}only \(300,200\)-\(640,480\) of its 640x480 client"
fi
if s_start windows-moved "${wine_exe[@]}" --seconds 60 --warmup 0; then
    python3 "$peer" move "$S_WINDOW" -300 -200
    e2e_expect_report windows-moved "$S_PID" 3 30 --path GDI \
        --invalid "${not_shown}only \([0-9]+,[0-9]+\)-\(640,480\) of its 640x480 client"
fi
s_wine_stop
if s_start windows-moved-allowed "${wine_exe[@]}" --seconds 6 --warmup 0 --allow-hidden; then
    python3 "$peer" move "$S_WINDOW" -300 -200
    s_running windows-moved-allowed "the move"
    e2e_expect_report windows-moved-allowed "$S_PID" 0 30 --path GDI --hidden
fi
s_wine_stop

# Resized by another client mid-run.
if s_start native-resized "$native" --seconds 60 --warmup 0; then
    xdotool windowsize "$S_WINDOW" 100 80
    e2e_expect_report native-resized "$S_PID" 3 30 \
        --invalid '^the client area is 100x80, not 640x480$'
fi
if s_start windows-resized "${wine_exe[@]}" --seconds 60 --warmup 0; then
    xdotool windowsize "$S_WINDOW" 100 80
    e2e_expect_report windows-resized "$S_PID" 3 30 --path GDI \
        --invalid '^the client area is [0-9]+x[0-9]+, not 640x480$'
fi
s_wine_stop

# Covered by another window, wholly or in part; with --allow-hidden, measured and marked.
if s_start native-covered "$native" --seconds 60 --warmup 0; then
    s_cover native-covered
    e2e_expect_report native-covered "$S_PID" 3 30 \
        --invalid "${not_shown}none of its 640x480 client area"
    s_uncover
fi
if s_start native-covered-part "$native" --seconds 60 --warmup 0; then
    s_cover native-covered-part 200 100
    e2e_expect_report native-covered-part "$S_PID" 3 30 \
        --invalid "${not_shown}another window covers part of it"
    s_uncover
fi
if s_start native-covered-allowed "$native" --seconds 6 --warmup 0 --allow-hidden; then
    s_cover native-covered-allowed
    s_running native-covered-allowed "the cover"
    e2e_expect_report native-covered-allowed "$S_PID" 0 30 --hidden
    s_uncover
fi

# A forged DestroyNotify: the window is still there, and the run goes on.
if s_start native-forged-destroy "$native" --seconds 6 --warmup 0; then
    python3 "$peer" forge-destroy "$S_WINDOW"
    s_running native-forged-destroy "the forged DestroyNotify"
    e2e_expect_report native-forged-destroy "$S_PID" 0 30
fi

# A WM_STATE flood: every frame keeps coming; none waits out the flood.
if s_start native-wm-state-flood "$native" --seconds 6 --warmup 0 \
    "--csv=$E2E_OUT/native-wm-state-flood.csv"; then
    python3 "$peer" wm-state-flood "$S_WINDOW" 100000 normal
    s_running native-wm-state-flood "the flood"
    if e2e_expect_report native-wm-state-flood "$S_PID" 0 30 \
        --csv "$E2E_OUT/native-wm-state-flood.csv"; then
        longest=$(python3 -c 'import csv, sys
print(max(float(row["frame_us"]) for row in csv.DictReader(open(sys.argv[1]))) / 1000)' \
            "$E2E_OUT/native-wm-state-flood.csv")
        if python3 -c 'import sys; sys.exit(0 if float(sys.argv[1]) < 1000 else 1)' "$longest"; then
            e2e_pass "native-wm-state-flood: the longest frame took $longest ms"
        else
            e2e_fail "native-wm-state-flood: a frame took $longest ms"
        fi
    fi
fi

# Under a compositing manager a covered window is drawn in full.
xcompmgr >"$E2E_OUT/xcompmgr.log" 2>&1 &
HELPER_PIDS+=("$!")
for _ in $(seq 200); do
    python3 "$peer" cm-owned && break
    sleep 0.05
done
if ! python3 "$peer" cm-owned; then
    e2e_fail "native-covered-composited: xcompmgr did not take _NET_WM_CM_S0"
elif s_start native-covered-composited "$native" --seconds 6 --warmup 0; then
    s_cover native-covered-composited
    s_running native-covered-composited "the cover"
    e2e_expect_report native-covered-composited "$S_PID" 0 30
    s_uncover
fi
s_stop_all
e2e_stop_xvfb

e2e_finish
