#!/bin/bash
# End-to-end checks of the measuring command, as a person or a script uses it: natively on private
# Xvfb servers with and without MIT-SHM and with no display at all, and the .exe under Wine on the
# stage's display. Each run's own JSON report is parsed (check_measure.py): `--frames 300` gives
# 300 frames, every field in range and the present path named right, and a CSV whose frame times
# add up to the measured total; the window's pixels equal the tiling of the committed bitmap at
# 640x480 and at --size 1000x700; a bad option exits 2 with its message; a window minimised during
# the run exits 3, and runs on with --allow-hidden; a frame over a second exits 3; a close exits 0
# with "complete": false, and a close in the warm-up exits 3 with no rate; --runs 3 --seconds 2
# gives three runs whose per-second counts add up to their frames (natively and the .exe);
# --present put and shm-id take XPutImage and SysV segments where MIT-SHM is offered and
# --present shm-fd fails where it is not; with no display at all, --display memory measures; a report that cannot be written
# (/dev/full, a closed stdout) exits 1 with a line, the same file for --json and --csv exits 2, a
# failed run leaves an earlier report file as it was, SIGINT/SIGTERM/SIGHUP (and Ctrl+C in a
# terminal, natively and on Wine's console) write the figures so far and exit 128 + the signal,
# and a memory limit ends a long run with a line, the report so far and exit 1, not a crash;
# under a Wine virtual desktop of 320x240, which shrinks the window, the .exe exits 3.
#
# usage: scripts/e2e/measure.sh   (DISPLAY: the X server for the Windows runs; BW_BUILD_NATIVE,
#                                  BW_BUILD_WINDOWS, BW_WINE_RUN, WINEPREFIX as for native.sh and
#                                  windows.sh; logs and reports go to $BW_BUILD_NATIVE/e2e-measure)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

e2e_begin measure native e2e-measure log png json csv exe
native=$E2E_NATIVE_BUILD/measure/brindlework-measure
exe=$E2E_WINDOWS_BUILD/measure/brindlework-measure.exe
wine_run=$E2E_WINE_RUN
export WINEPREFIX=${WINEPREFIX:-$E2E_WINDOWS_BUILD/wineprefix}
checker=$E2E_DIR/check_measure.py
# The native runs are on the X servers started here, whatever desktop this runs under.
unset WAYLAND_DISPLAY BRINDLEWORK_DISPLAY
stage_display=${DISPLAY-}

e2e_need_built "$native" "$exe"
e2e_need_display " (the Windows runs use it)"
e2e_require Xvfb xdotool xwininfo import python3 setsid tmux wine || exit 1

# The Wine runs are process groups, as in windows.sh; lib.sh's cleanup ends what is left of one
# that hangs.

# m_wait_counting LABEL PID: waits for the run's window to show its frame rate (E2E_WINDOW); when
# none appears, a failure, and the run (a process group, or a process) is ended.
m_wait_counting() {
    local label=$1 pid=$2
    e2e_wait_window "$pid" '^Brindlework FPS:[1-9][0-9]*$' 30 && return
    e2e_fail "$label: no window titled 'Brindlework FPS:N' appeared (log: $E2E_OUT/$label.log)"
    e2e_end "$pid"
    return 1
}

# m_check_frames LABEL PATH COMMAND...: --frames 300 with the JSON and CSV into files.
m_check_frames() {
    local label=$1 path=$2
    shift 2
    e2e_launch "$E2E_OUT/$label.log" "$@" --frames 300 --warmup 0.5 \
        "--json=$E2E_OUT/$label.json" "--csv=$E2E_OUT/$label.csv"
    e2e_expect_report "$label" "$E2E_PROGRAM_PID" 0 60 --frames 300 --path "$path" \
        --csv "$E2E_OUT/$label.csv"
}

# m_check_window LABEL SIZE PATH COMMAND...: a long run at SIZE: its title, client area and
# pixels, then a close by the window manager's request: exit 0 with the figures so far.
m_check_window() {
    local label=$1 size=$2 path=$3
    shift 3
    local log=$E2E_OUT/$label.log shot=$E2E_OUT/$label.png
    e2e_launch "$log" "$@" --seconds 120 --warmup 0 --size "$size" "--json=$E2E_OUT/$label.json"
    local pid=$E2E_PROGRAM_PID
    m_wait_counting "$label" "$pid" || return
    local id=$E2E_WINDOW
    e2e_pass "$label: title '$(e2e_window_title "$id")'"
    local client
    client=$(e2e_client_size "$id")
    if [[ "$client" == "$size" ]]; then
        e2e_pass "$label: client area $client"
    else
        e2e_fail "$label: client area is $client, not $size"
    fi
    if ! import -window "$id" "png24:$shot" 2>>"$log"; then
        e2e_fail "$label: screenshot failed (log: $log)"
    else
        e2e_check_tiling "$label" screenshot "$shot" "$size"
    fi
    e2e_wm_close "$id"
    e2e_expect_report "$label" "$pid" 0 20 --size "$size" --path "$path" --incomplete
}

# m_check_minimised LABEL STATUS CHECK_ARGS... -- COMMAND...: a run whose window is iconified as a
# window manager does it (WM_STATE iconic, then an unmap) once it shows its frame rate.
m_check_minimised() {
    local label=$1 status=$2
    shift 2
    e2e_split "$@"
    local checks=("${E2E_WORDS[@]}") log=$E2E_OUT/$label.log
    e2e_launch "$log" "${E2E_COMMAND[@]}" --warmup 0 "--json=$E2E_OUT/$label.json"
    local pid=$E2E_PROGRAM_PID
    m_wait_counting "$label" "$pid" || return
    # A manager puts a window it maps in the normal state first; Wine minimises only a window
    # that goes from normal to iconic.
    python3 "$E2E_DIR/wm_state.py" "$E2E_WINDOW" normal &&
        python3 "$E2E_DIR/wm_state.py" "$E2E_WINDOW" iconic --unmap
    e2e_expect_report "$label" "$pid" "$status" 30 "${checks[@]}"
}

# m_wait_log LOG REGEX SECONDS: waits until a line of LOG matches REGEX; false at the bound.
m_wait_log() {
    local log=$1 regex=$2 limit=$(($3 * 1000)) start
    start=$(e2e_now_ms)
    until grep -Eq "$regex" "$log" 2>/dev/null; do
        (($(e2e_now_ms) - start > limit)) && return 1
        sleep 0.05
    done
}

# m_check_runs LABEL COMMAND...: --runs 3 --seconds 2: three runs, each with two whole seconds
# whose counts add up to its frames, and the CSV's rows agreeing.
m_check_runs() {
    local label=$1
    shift
    e2e_launch "$E2E_OUT/$label.log" "$@" --runs 3 --seconds 2 --warmup 0.5 \
        "--json=$E2E_OUT/$label.json" "--csv=$E2E_OUT/$label.csv"
    e2e_expect_report "$label" "$E2E_PROGRAM_PID" 0 90 --runs 3 --csv "$E2E_OUT/$label.csv" ||
        return
    # Three runs, each of at most 2 whole seconds (--seconds 2): 6 whole seconds means 2 each.
    if [[ "$(python3 "$checker" "$E2E_OUT/$label.json" --runs 3 --value whole_seconds)" == 6 ]]; then
        e2e_pass "$label: 3 runs of 2 whole seconds each"
    else
        e2e_fail "$label: not 3 runs of 2 whole seconds ($E2E_OUT/$label.json)"
    fi
}

# m_check_close_in_warmup LABEL COMMAND...: a close before counting starts: exit 3, no rate.
m_check_close_in_warmup() {
    local label=$1
    shift
    e2e_launch "$E2E_OUT/$label.log" "$@" --warmup 600 "--json=$E2E_OUT/$label.json"
    local pid=$E2E_PROGRAM_PID
    m_wait_counting "$label" "$pid" || return
    e2e_wm_close "$E2E_WINDOW"
    e2e_expect_report "$label" "$pid" 3 30 --invalid '^no frame was counted$' --stopped closed
}

# m_check_ctrl_c LABEL COMMAND...: the command run in a terminal (tmux), as a person runs it, then
# Ctrl+C typed once its progress shows: exit status 130 and the report of the frames so far.
m_check_ctrl_c() {
    local label=$1
    shift
    local session="bw-measure-$$-$label" json=$E2E_OUT/$label.json status_file=$E2E_OUT/$label.status
    local command
    rm -f "$json" "$status_file"
    printf -v command '%q ' "$@" --seconds 120 --warmup 0 "--json=$json"
    tmux new-session -d -s "$session" -x 160 -y 40 \
        "$command; echo \$? >$(printf %q "$status_file"); tmux wait-for -S $session-done" || {
        e2e_fail "$label: tmux could not start"
        return
    }
    local start
    start=$(e2e_now_ms)
    until tmux capture-pane -p -t "$session" 2>/dev/null | grep -q 'brindlework-measure: 1 s: '; do
        if (($(e2e_now_ms) - start > 60000)); then
            e2e_fail "$label: no progress line in the terminal within 60 s"
            tmux kill-session -t "$session" 2>/dev/null
            return
        fi
        sleep 0.1
    done
    tmux send-keys -t "$session" C-c
    if ! timeout 30 tmux wait-for "$session-done"; then
        e2e_fail "$label: still running 30 s after Ctrl+C"
        tmux kill-session -t "$session" 2>/dev/null
        return
    fi
    tmux kill-session -t "$session" 2>/dev/null
    local status result
    status=$(cat "$status_file" 2>/dev/null)
    if [[ "$status" != 130 ]]; then
        e2e_fail "$label: exit status ${status:-unknown} after Ctrl+C, expected 130"
    elif result=$(python3 "$checker" "$json" --incomplete --stopped '^ended by SIGINT$'); then
        e2e_pass "$label: Ctrl+C in a terminal: exit status 130, $result"
    else
        e2e_fail "$label: $result ($json)"
    fi
}

# m_check_bad_option LABEL MESSAGE_REGEX COMMAND...: exit status 2, the first line of the output
# matching MESSAGE_REGEX, then the usage.
m_check_bad_option() {
    local label=$1 regex=$2
    shift 2
    local log=$E2E_OUT/$label.log first
    e2e_launch "$log" "$@"
    if ! e2e_wait_exit "$E2E_PROGRAM_PID" 30; then
        e2e_fail "$label: still running after 30 s"
        return
    fi
    first=$(head -n 1 "$log")
    first=${first%$'\r'} # the Windows runtime's line end on stderr
    if ((E2E_EXIT != 2)); then
        e2e_fail "$label: exit status $E2E_EXIT, expected 2 (log: $log)"
    elif [[ ! "$first" =~ $regex ]]; then
        e2e_fail "$label: first line '$first' does not match '$regex'"
    elif ! grep -q '^usage: brindlework-measure' "$log"; then
        e2e_fail "$label: no usage after the message (log: $log)"
    else
        e2e_pass "$label: exit status 2, '$first'"
    fi
}

# Native, with MIT-SHM and with the server started without it.
for variant in shm no-shm; do
    if [[ $variant == shm ]]; then
        e2e_start_xvfb || exit 1
        path='MIT-SHM( fd| id)?' # memory passed by descriptor or as a SysV segment
    else
        e2e_start_xvfb -extension MIT-SHM || exit 1
        path=XPutImage
    fi
    m_check_frames "native-frames-$variant" "$path" "$native"
    m_check_window "native-window-$variant" 640x480 "$path" "$native"
    m_check_window "native-size-$variant" 1000x700 "$path" "$native"
    if [[ $variant == shm ]]; then
        m_check_runs native-runs "$native"
        # Asked for by name, XPutImage and SysV segments are taken though the descriptor kind of
        # shared memory, the display's own first choice, is there.
        for present in put:XPutImage shm-id:'MIT-SHM id'; do
            label=native-present-${present%%:*}
            e2e_launch "$E2E_OUT/$label.log" "$native" --present "${present%%:*}" --frames 300 \
                --warmup 0 "--json=$E2E_OUT/$label.json"
            e2e_expect_report "$label" "$E2E_PROGRAM_PID" 0 60 --frames 300 --path "${present#*:}"
        done
        m_check_close_in_warmup native-close-in-warmup "$native"
    else
        # Shared memory asked for where the server has none: refused, not replaced.
        log=$E2E_OUT/native-present-refused.log
        if timeout 60 "$native" --present shm-fd --frames 10 --warmup 0 >"$log" 2>&1; then
            e2e_fail "native-present-refused: exit status 0 without MIT-SHM (log: $log)"
        else
            status=$?
            if ((status == 1)) && grep -q "cannot take frames by MIT-SHM fd" "$log"; then
                e2e_pass "native-present-refused: exit status 1, '$(tail -n 1 "$log")'"
            else
                e2e_fail "native-present-refused: exit status $status (log: $log)"
            fi
        fi
    fi
    e2e_stop_xvfb
done
e2e_start_xvfb || exit 1
m_check_minimised native-minimised 3 --invalid minimised -- "$native" --seconds 120
m_check_minimised native-allow-hidden 0 --hidden -- "$native" --seconds 3 --allow-hidden
# A frame that takes over a second (the process stopped, as a modal loop or a drag would stop its
# loop): exit 3.
e2e_launch "$E2E_OUT/native-stalled.log" "$native" --seconds 120 --warmup 0 \
    "--json=$E2E_OUT/native-stalled.json"
if e2e_wait_window "$E2E_PROGRAM_PID" '^Brindlework FPS:[1-9][0-9]*$' 30; then
    kill -STOP "$E2E_PROGRAM_PID"
    sleep 1.5
    kill -CONT "$E2E_PROGRAM_PID"
    e2e_expect_report native-stalled "$E2E_PROGRAM_PID" 3 30 --invalid '^one frame took [0-9]+ ms'
else
    e2e_fail "native-stalled: no window titled 'Brindlework FPS:N' appeared"
fi
m_check_bad_option native-bad-option "^brindlework-measure: unknown option '--bogus'\$" \
    "$native" --bogus
m_check_bad_option native-bad-size "^brindlework-measure: --size: '640' is not WIDTHxHEIGHT" \
    "$native" --size 640
m_check_bad_option native-bad-display "^brindlework-measure: --display: unknown display 'none'" \
    "$native" --display none
e2e_stop_xvfb
# No display at all: the in-memory one.
e2e_launch "$E2E_OUT/native-memory.log" env -u DISPLAY "$native" --display memory --frames 300 \
    --warmup 0.2 "--json=$E2E_OUT/native-memory.json"
e2e_expect_report native-memory "$E2E_PROGRAM_PID" 0 60 --frames 300 --path memory --display memory

# Two seconds are too few for an interval: the text report says so, the JSON has none.
log=$E2E_OUT/native-two-seconds.log
if timeout 60 env -u DISPLAY "$native" --display memory --seconds 2 --warmup 0 \
    >"$E2E_OUT/native-two-seconds.txt" 2>"$log" &&
    line=$(grep '^frames/s ' "$E2E_OUT/native-two-seconds.txt") &&
    [[ "$line" =~ ^frames/s\ +[0-9.]+\ \(fewer\ than\ 5\ whole\ seconds\ \(2\):\ no\ interval\)$ ]]; then
    e2e_pass "native-two-seconds: '$line'"
else
    e2e_fail "native-two-seconds: no 'no interval' line ($E2E_OUT/native-two-seconds.txt)"
fi

# Reports that cannot be written: one line naming what failed, exit 1.
memory=(env -u DISPLAY "$native" --display memory --warmup 0)
memory_run=("${memory[@]}" --frames 100)
for target in full closed; do
    log=$E2E_OUT/native-stdout-$target.log
    if [[ $target == full ]]; then
        timeout 60 "${memory_run[@]}" >/dev/full 2>"$log"
    else
        timeout 60 "${memory_run[@]}" >&- 2>"$log"
    fi
    status=$?
    last=$(tail -n 1 "$log")
    if ((status == 1)) && [[ "$last" =~ ^brindlework-measure:\ .*standard\ output ]]; then
        e2e_pass "native-stdout-$target: exit status 1, '$last'"
    else
        e2e_fail "native-stdout-$target: exit status $status, last line '$last' (log: $log)"
    fi
done
# A report sent to a device is written to it, not renamed over it: /dev/full is a full disk, and
# stays the device it was.
log=$E2E_OUT/native-json-full.log
timeout 60 "${memory_run[@]}" --json=/dev/full >/dev/null 2>"$log"
status=$?
last=$(tail -n 1 "$log")
if ((status == 1)) && [[ "$last" == "brindlework-measure: cannot write '/dev/full': "* ]] &&
    [[ -c /dev/full ]]; then
    e2e_pass "native-json-full: exit status 1, '$last', /dev/full still a device"
else
    e2e_fail "native-json-full: exit status $status, last line '$last'," \
        "/dev/full $(stat -c %F /dev/full) (log: $log)"
fi
# An earlier report survives a bad command line and a failed run unchanged.
kept=$E2E_OUT/native-kept.json
echo '{"earlier": true}' >"$kept"
timeout 60 "${memory_run[@]}" "--json=$kept" "--csv=$E2E_OUT/./$(basename "$kept")" \
    >"$E2E_OUT/native-same-file.log" 2>&1
status=$?
if ((status == 2)) && grep -q '^brindlework-measure: --json and --csv name the same file' \
    "$E2E_OUT/native-same-file.log"; then
    e2e_pass "native-same-file: exit status 2 for one file named twice"
else
    e2e_fail "native-same-file: exit status $status (log: $E2E_OUT/native-same-file.log)"
fi
timeout 60 env -u DISPLAY -u WAYLAND_DISPLAY "$native" --display x11 --frames 100 "--json=$kept" \
    >"$E2E_OUT/native-kept.log" 2>&1
status=$?
if ((status == 1)) && [[ "$(cat "$kept")" == '{"earlier": true}' ]] &&
    ! ls "$kept".*.partial >/dev/null 2>&1; then
    e2e_pass "native-kept: a run with no display exits 1 and leaves the earlier report as it was"
else
    e2e_fail "native-kept: exit status $status, the report now '$(head -c 80 "$kept")'"
fi
# A signal ends the run as a close does: the figures so far, written, exit 128 + the signal.
for signal in INT TERM HUP; do
    label=native-sig$signal
    echo '{"earlier": true}' >"$E2E_OUT/$label.json"
    e2e_launch "$E2E_OUT/$label.log" "${memory[@]}" --seconds 100 "--json=$E2E_OUT/$label.json"
    if m_wait_log "$E2E_OUT/$label.log" '^brindlework-measure: 1 s: ' 30; then
        kill "-$signal" "$E2E_PROGRAM_PID"
        e2e_expect_report "$label" "$E2E_PROGRAM_PID" $((128 + $(kill -l "$signal"))) 30 \
            --incomplete --stopped "^ended by SIG$signal\$" --path memory
    else
        e2e_fail "$label: no progress line (log: $E2E_OUT/$label.log)"
        e2e_end "$E2E_PROGRAM_PID"
    fi
done
m_check_ctrl_c native-ctrl-c env -u DISPLAY "$native" --display memory

# Under a memory limit an hour's frame times do not fit (small frames fill it in a second or two):
# a line, the report of the frames so far, and exit 1, not a crash.
label=native-memory-limit
log=$E2E_OUT/$label.log
(ulimit -v 60000 && exec timeout 120 "${memory[@]}" --seconds 3600 --size 8x8 \
    "--json=$E2E_OUT/$label.json") >/dev/null 2>"$log"
status=$?
last=$(tail -n 1 "$log")
if ((status == 1)) && [[ "$last" =~ ^brindlework-measure:\ stopped:\ no\ memory\ left ]] &&
    result=$(python3 "$checker" "$E2E_OUT/$label.json" --invalid '^no memory left for the times'); then
    e2e_pass "$label: exit status 1, '$last', $result"
else
    e2e_fail "$label: exit status $status, last line '$last', ${result:-} (log: $log)"
fi

# The .exe under Wine, on the stage's display, started as windows.sh starts the program.
export DISPLAY=$stage_display
if ! "$wine_run" --boot; then
    echo "measure: scripts/wine-run could not set up $WINEPREFIX" >&2
    exit 1
fi
m_check_frames windows-frames GDI setsid "$wine_run" "$exe"
m_check_runs windows-runs setsid "$wine_run" "$exe"
# Typed into Wine's console in a terminal, as a Windows user presses it in theirs.
m_check_ctrl_c windows-ctrl-c env WINEDEBUG=-all wine "$exe"
m_check_window windows-window 640x480 GDI setsid "$wine_run" "$exe"
m_check_window windows-size 1000x700 GDI setsid "$wine_run" "$exe"
m_check_minimised windows-minimised 3 --invalid minimised -- setsid "$wine_run" "$exe" --seconds 120
m_check_minimised windows-allow-hidden 0 --hidden -- setsid "$wine_run" "$exe" --seconds 3 \
    --allow-hidden
m_check_bad_option windows-bad-option "^brindlework-measure: unknown option '--bogus'\$" \
    setsid "$wine_run" "$exe" --bogus
m_check_bad_option windows-no-display-choice \
    "^brindlework-measure: --display: this build draws through GDI only\$" \
    setsid "$wine_run" "$exe" --display x11

# A Wine virtual desktop of 320x240, in a prefix of its own: once a virtual desktop runs, Wine
# puts the later programs of its prefix there too. The copy of the .exe has a name of its own,
# which the prefix's settings send to that desktop. The prefix is kept for the next run (made
# once, it starts in a second or two); its server is ended here.
small_prefix=$E2E_OUT/wineprefix-small
small=$E2E_OUT/bw-measure-small.exe
m_stop_small() {
    WINEPREFIX=$small_prefix wineserver -k 2>/dev/null
    WINEPREFIX=$small_prefix wineserver -w 2>/dev/null
}
e2e_on_exit m_stop_small
cp "$exe" "$small"
if WINEPREFIX=$small_prefix BW_WINE_PERSIST=60 "$wine_run" --boot &&
    WINEPREFIX=$small_prefix "$wine_run" reg.exe add 'HKCU\Software\Wine\Explorer\Desktops' \
        /v bw-measure-small /d 320x240 /f >/dev/null 2>&1 &&
    WINEPREFIX=$small_prefix "$wine_run" reg.exe add \
        'HKCU\Software\Wine\AppDefaults\bw-measure-small.exe\Explorer' /v Desktop \
        /d bw-measure-small /f >/dev/null 2>&1; then
    e2e_launch "$E2E_OUT/windows-small-desktop.log" env WINEPREFIX="$small_prefix" setsid \
        "$wine_run" "$small" --frames 300 "--json=$E2E_OUT/windows-small-desktop.json"
    if e2e_expect_report windows-small-desktop "$E2E_PROGRAM_PID" 3 60 --path GDI \
        --invalid '^the client area is [0-9]+x[0-9]+, not 640x480$'; then
        if grep -q '^brindlework-measure: stopped: the client area is' \
            "$E2E_OUT/windows-small-desktop.log"; then
            e2e_pass "windows-small-desktop: says why on stderr"
        else
            e2e_fail "windows-small-desktop: no message (log: $E2E_OUT/windows-small-desktop.log)"
        fi
    fi
else
    e2e_fail "windows-small-desktop: could not set up the virtual desktop in $small_prefix"
fi
m_stop_small

# Wine gave its windows the keyboard focus, which went nowhere when they closed; without a window
# manager nobody gives it back, and the next script types Alt+F4 into the window under the
# pointer. Back to the server's start: the focus follows the pointer.
python3 "$E2E_DIR/x11_peer.py" focus-pointer-root

e2e_finish
