#!/bin/bash
# Shared steps of the end-to-end scripts: private Xvfb servers started and ended by pid, the
# program's window found by its title, its client area measured, screenshotted and compared with
# the tiling of resources/back.bmp, closed as a window manager closes it, and the failure cases.
# Sourced by every scripts/e2e/*.sh, scripts/soak, scripts/bench and the package checks; each
# check prints "ok - ...", "not ok - ..." or "skip - ...", and e2e_finish prints the totals.
#
# A script opens with e2e_begin (its name, its folder for logs and screenshots, the build folders)
# and passes the command that starts the program to each check. Not executable, so the test
# runner, which runs every executable scripts/e2e/*.sh, leaves it alone.

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    echo "lib.sh holds the steps the e2e scripts share; run native.sh (or another script) instead"
    exit 0
fi

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_ROOT=$(cd "$E2E_DIR/../.." && pwd)
. "$E2E_ROOT/scripts/lib/xvfb.sh"
E2E_TILE=${E2E_TILE:-$E2E_ROOT/resources/back.bmp}
E2E_PASSED=0
E2E_FAILED=0
E2E_SKIPPED=0
E2E_PROGRAM_PIDS=()
E2E_XVFB_EXTRA=()

e2e_pass() {
    E2E_PASSED=$((E2E_PASSED + 1))
    echo "ok - $E2E_NAME: $*"
}

e2e_fail() {
    E2E_FAILED=$((E2E_FAILED + 1))
    echo "not ok - $E2E_NAME: $*"
}

e2e_skip() {
    E2E_SKIPPED=$((E2E_SKIPPED + 1))
    echo "skip - $E2E_NAME: $*"
}

e2e_now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

E2E_ON_EXIT=()

# Ends what this script started (by pid) when it exits for any reason: the programs (the whole
# process group of one started through setsid, such as a Wine run, whose leader may have ended
# before the rest), then what e2e_on_exit named, then the X servers.
e2e_cleanup() {
    local pid step
    for pid in "${E2E_PROGRAM_PIDS[@]}"; do
        kill -0 -- "-$pid" 2>/dev/null && kill -- "-$pid" 2>/dev/null
        if kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null
            wait "$pid" 2>/dev/null
        fi
    done
    for step in "${E2E_ON_EXIT[@]}"; do
        "$step"
    done
    xvfb_stop_all
}
trap e2e_cleanup EXIT
# A signal ends the script through its exit trap (bash runs none when a signal kills it).
trap 'exit 143' TERM
trap 'exit 130' INT

# e2e_on_exit FUNCTION: e2e_cleanup calls FUNCTION too (after the programs, before the X servers).
e2e_on_exit() {
    E2E_ON_EXIT+=("$1")
}

# e2e_begin NAME native|windows OUT EXTENSION...: the opening of every script. Sets E2E_NAME,
# E2E_NATIVE_BUILD and E2E_WINDOWS_BUILD (BW_BUILD_NATIVE and BW_BUILD_WINDOWS, default
# build/native and build/windows, made absolute where they exist), E2E_WINE_RUN (BW_WINE_RUN,
# default scripts/wine-run) and E2E_OUT (BW_E2E_OUT, default the folder OUT in the native or the
# windows build folder), which it makes and empties of the files ending in each EXTENSION.
e2e_begin() {
    E2E_NAME=$1
    local side=$2 out=$3 extension
    shift 3
    E2E_NATIVE_BUILD=${BW_BUILD_NATIVE:-$E2E_ROOT/build/native}
    E2E_WINDOWS_BUILD=${BW_BUILD_WINDOWS:-$E2E_ROOT/build/windows}
    [[ -d "$E2E_NATIVE_BUILD" ]] && E2E_NATIVE_BUILD=$(cd "$E2E_NATIVE_BUILD" && pwd)
    [[ -d "$E2E_WINDOWS_BUILD" ]] && E2E_WINDOWS_BUILD=$(cd "$E2E_WINDOWS_BUILD" && pwd)
    E2E_WINE_RUN=${BW_WINE_RUN:-$E2E_ROOT/scripts/wine-run}
    if [[ $side == windows ]]; then
        E2E_OUT=${BW_E2E_OUT:-$E2E_WINDOWS_BUILD/$out}
    else
        E2E_OUT=${BW_E2E_OUT:-$E2E_NATIVE_BUILD/$out}
    fi
    mkdir -p "$E2E_OUT" || exit 1
    for extension in "$@"; do
        rm -f "$E2E_OUT"/*."$extension"
    done
}

# e2e_need_built FILE...: ends the script with a line unless every FILE is there (and, but for
# a .exe, executable).
e2e_need_built() {
    local file
    for file in "$@"; do
        if [[ ! -f "$file" || ( "$file" != *.exe && ! -x "$file" ) ]]; then
            echo "$E2E_NAME: $file is not built" >&2
            exit 1
        fi
    done
}

# e2e_need_display WHY: ends the script with a line unless DISPLAY is set.
e2e_need_display() {
    if [[ -z "${DISPLAY-}" ]]; then
        echo "$E2E_NAME: DISPLAY is not set$1" >&2
        exit 1
    fi
}

# e2e_need_root WHY: ends the script with a line unless it runs as root.
e2e_need_root() {
    if [[ $(id -u) -ne 0 ]]; then
        echo "$E2E_NAME: run as root ($1)" >&2
        exit 1
    fi
}

# e2e_split WORDS... -- COMMAND...: sets E2E_WORDS to the words before the "--" and E2E_COMMAND
# to the command after it.
e2e_split() {
    E2E_WORDS=()
    while (($#)) && [[ $1 != -- ]]; do
        E2E_WORDS+=("$1")
        shift
    done
    (($#)) && shift
    E2E_COMMAND=("$@")
}

# e2e_end PID: ends a program that is still running (its process group when it leads one) and
# collects it.
e2e_end() {
    kill -- "-$1" 2>/dev/null || kill "$1" 2>/dev/null
    wait "$1" 2>/dev/null
}

# e2e_require TOOL...: true when every tool is on PATH, else one line naming the missing ones.
e2e_require() {
    local tool missing=()
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if ((${#missing[@]})); then
        echo "$E2E_NAME: missing tools: ${missing[*]}" >&2
        return 1
    fi
}

# e2e_start_xvfb [XVFB ARGS...]: starts a private Xvfb (scripts/lib/xvfb.sh) and waits until it
# accepts connections. Sets E2E_XVFB_PID and exports DISPLAY.
e2e_start_xvfb() {
    xvfb_start "$E2E_OUT/xvfb.log" "$@" || return 1
    E2E_XVFB_PID=$XVFB_PID
    export DISPLAY=$XVFB_DISPLAY
}

# e2e_stop_xvfb: ends the server e2e_start_xvfb started last.
e2e_stop_xvfb() {
    [[ -n "${E2E_XVFB_PID:-}" ]] && xvfb_stop "$E2E_XVFB_PID"
    E2E_XVFB_PID=
}

# e2e_unused_display: a display name no server listens on.
e2e_unused_display() {
    local n
    for ((n = 650; n < 700; n++)); do
        if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
            echo ":$n"
            return
        fi
    done
    echo ":699"
}

# e2e_launch LOG COMMAND...: starts the program in the background with its output in LOG.
# Sets E2E_PROGRAM_PID.
e2e_launch() {
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    E2E_PROGRAM_PID=$!
    E2E_PROGRAM_PIDS+=("$E2E_PROGRAM_PID")
}

# e2e_process_state PID: the state letter the kernel shows for the process (R, S, Z, ...).
e2e_process_state() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return
    stat=${stat##*) }
    echo "${stat%% *}"
}

# e2e_wait_exit PID SECONDS: waits for the program to end; sets E2E_EXIT (its status) and
# E2E_EXIT_MS (how long the wait took). False when it was still running at the end.
e2e_wait_exit() {
    local pid=$1 limit=$(($2 * 1000)) start
    start=$(e2e_now_ms)
    while kill -0 "$pid" 2>/dev/null; do
        # A zombie has finished; wait collects it below.
        [[ "$(e2e_process_state "$pid")" == Z ]] && break
        if (($(e2e_now_ms) - start > limit)); then
            E2E_EXIT_MS=$(($(e2e_now_ms) - start))
            return 1
        fi
        sleep 0.01
    done
    wait "$pid"
    E2E_EXIT=$?
    E2E_EXIT_MS=$(($(e2e_now_ms) - start))
}

# e2e_window_title ID: the window's title (_NET_WM_NAME, else WM_NAME).
e2e_window_title() {
    xdotool getwindowname "$1" 2>/dev/null
}

# e2e_wait_window PID REGEX SECONDS: waits for a visible top-level window whose title matches the
# extended REGEX while the program PID runs; sets E2E_WINDOW.
e2e_wait_window() {
    local pid=$1 regex=$2 limit=$(($3 * 1000)) start id
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < limit)); do
        kill -0 "$pid" 2>/dev/null || return 1
        for id in $(xdotool search --onlyvisible --name "$regex" 2>/dev/null); do
            E2E_WINDOW=$id
            return 0
        done
        sleep 0.05
    done
    return 1
}

# e2e_wait_title ID REGEX SECONDS: waits until the window's title matches; sets E2E_TITLE.
e2e_wait_title() {
    local id=$1 regex=$2 limit=$(($3 * 1000)) start
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < limit)); do
        E2E_TITLE=$(e2e_window_title "$id")
        [[ "$E2E_TITLE" =~ $regex ]] && return 0
        sleep 0.05
    done
    return 1
}

# e2e_client_size ID: "WIDTHxHEIGHT" of the window as X sees it.
e2e_client_size() {
    xwininfo -id "$1" | awk '/^ *Width:/ {w = $2} /^ *Height:/ {h = $2} END {print w "x" h}'
}

# e2e_wm_close ID: the WM_DELETE_WINDOW client message a window manager sends for the close
# button.
e2e_wm_close() {
    python3 "$E2E_DIR/wm_close.py" "$1"
}

# e2e_check_tiling LABEL WHAT SHOT [WIDTHxHEIGHT]: the screenshot SHOT (WHAT names it in the
# line) must equal the tiling of the committed bitmap, at 2 x its size, over 640 x 480 or the
# size given.
e2e_check_tiling() {
    local label=$1 what=$2 shot=$3 size=${4:-640x480} result
    if result=$(python3 "$E2E_DIR/compare_tiling.py" "$shot" "$E2E_TILE" --scale 2 \
        --width "${size%x*}" --height "${size#*x}"); then
        e2e_pass "$label: $what matches the tiling of $(basename "$E2E_TILE") ($shot)"
    else
        e2e_fail "$label: $what differs from the tiling: $result ($shot)"
    fi
}

# e2e_check_x_window LABEL PID SECONDS LOG: the program PID's X window on DISPLAY within SECONDS:
# the title "Brindlework", then "Brindlework FPS:N", a 640 x 480 client area and a screenshot
# (LABEL.png) equal to the tiling. Sets E2E_WINDOW; false, after a failure line and with the
# program ended, when no window came.
e2e_check_x_window() {
    local label=$1 pid=$2 seconds=$3 log=$4 shot="$E2E_OUT/$1.png" size
    if ! e2e_wait_window "$pid" '^Brindlework' "$seconds"; then
        e2e_fail "$label: no window titled Brindlework appeared (log: $log)"
        e2e_end "$pid"
        return 1
    fi
    local id=$E2E_WINDOW first
    # The frame-rate title comes a second after the loop starts; the window is found well before.
    first=$(e2e_window_title "$id")
    if [[ "$first" != Brindlework ]]; then
        e2e_fail "$label: first title is '$first', not 'Brindlework'"
    elif ! e2e_wait_title "$id" '^Brindlework FPS:[1-9][0-9]*$' 10; then
        e2e_fail "$label: title stayed '$E2E_TITLE', never 'Brindlework FPS:N'"
    else
        e2e_pass "$label: title 'Brindlework', then '$E2E_TITLE'"
    fi

    size=$(e2e_client_size "$id")
    if [[ "$size" == 640x480 ]]; then
        e2e_pass "$label: client area 640x480"
    else
        e2e_fail "$label: client area is $size, not 640x480"
    fi

    if ! import -window "$id" "png24:$shot" 2>>"$log"; then
        e2e_fail "$label: screenshot failed (log: $log)"
    else
        e2e_check_tiling "$label" screenshot "$shot"
    fi
}

# e2e_expect_closed LABEL PID HOW LOG: after a close request (HOW names it), the program must end
# within 10 s with exit status 0.
e2e_expect_closed() {
    local label=$1 pid=$2 how=$3 log=$4
    if ! e2e_wait_exit "$pid" 10; then
        e2e_fail "$label: still running 10 s after the close request ($how)"
        e2e_end "$pid"
    elif ((E2E_EXIT == 0)); then
        e2e_pass "$label: closed ($how), exit status 0"
    else
        e2e_fail "$label: closed ($how), exit status $E2E_EXIT (log: $log)"
    fi
}

# e2e_check_window_run LABEL CLOSE COMMAND...: one run of the program on the current DISPLAY:
# the window checks of e2e_check_x_window, then a close (CLOSE is "wm" for the window manager's
# close request, "altf4" for Alt+F4 typed into the window) and exit status 0.
e2e_check_window_run() {
    local label=$1 close=$2
    shift 2
    local log="$E2E_OUT/$label.log"
    e2e_launch "$log" "$@"
    local pid=$E2E_PROGRAM_PID
    e2e_check_x_window "$label" "$pid" 20 "$log" || return
    case $close in
    wm) e2e_wm_close "$E2E_WINDOW" ;;
    altf4)
        # The pointer picks the window that gets the keys (no window manager sets the focus).
        # --sync waits for the pointer to move, and for 15 s when it is there already.
        if [[ "$(xdotool getmouselocation 2>/dev/null)" != "x:320 y:240 "* ]]; then
            xdotool mousemove --sync 320 240 2>/dev/null
        fi
        xdotool key alt+F4 2>/dev/null
        ;;
    esac
    e2e_expect_closed "$label" "$pid" "$close" "$log"
}

# e2e_expect_end LABEL PID STATUS REGEX WHEN: the program PID must end within 10 s of WHEN (what
# was done to it, for the line) with STATUS and its output (E2E_OUT/LABEL.log) matching the
# extended REGEX.
e2e_expect_end() {
    local label=$1 pid=$2 status=$3 regex=$4 when=$5 output
    if ! e2e_wait_exit "$pid" 10; then
        e2e_fail "$label: still running 10 s after $when"
        e2e_end "$pid"
        return
    fi
    output=$(cat "$E2E_OUT/$label.log")
    if ((E2E_EXIT != status)); then
        e2e_fail "$label: exit status $E2E_EXIT, expected $status; output: $output"
    elif [[ ! "$output" =~ $regex ]]; then
        e2e_fail "$label: output '$output' does not match '$regex'"
    else
        e2e_pass "$label: exit status $status, '$output'"
    fi
}

# e2e_expect_status LABEL PID STATUS SECONDS: the program PID must end within SECONDS with STATUS;
# false, after a failure line that names its log (E2E_OUT/LABEL.log), when it does not (one still
# running is ended).
e2e_expect_status() {
    local label=$1 pid=$2 status=$3 limit=$4 log="$E2E_OUT/$1.log"
    if ! e2e_wait_exit "$pid" "$limit"; then
        e2e_fail "$label: still running after $limit s (log: $log)"
        e2e_end "$pid"
        return 1
    fi
    if ((E2E_EXIT != status)); then
        e2e_fail "$label: exit status $E2E_EXIT, expected $status (log: $log)"
        return 1
    fi
}

# e2e_expect_report LABEL PID STATUS SECONDS CHECK_ARGS...: a run of brindlework-measure must end
# as e2e_expect_status asks, with a report (E2E_OUT/LABEL.json) that check_measure.py accepts with
# CHECK_ARGS; false, after a failure line, when it does not.
e2e_expect_report() {
    local label=$1 status=$3 result
    e2e_expect_status "$1" "$2" "$3" "$4" || return 1
    shift 4
    if result=$(python3 "$E2E_DIR/check_measure.py" "$E2E_OUT/$label.json" "$@"); then
        e2e_pass "$label: exit status $status, $result"
    else
        e2e_fail "$label: $result (log: $E2E_OUT/$label.log)"
        return 1
    fi
}

# e2e_check_no_display LABEL DISPLAY STATUS MESSAGE_REGEX COMMAND...: with DISPLAY set to the
# given value (empty: unset), the program ends within 10 s with STATUS and its output matches
# the extended MESSAGE_REGEX.
e2e_check_no_display() {
    local label=$1 display=$2 status=$3 regex=$4
    shift 4
    local log="$E2E_OUT/$label.log"
    if [[ -z "$display" ]]; then
        e2e_launch "$log" env -u DISPLAY "$@"
    else
        e2e_launch "$log" env DISPLAY="$display" "$@"
    fi
    e2e_expect_end "$label" "$E2E_PROGRAM_PID" "$status" "$regex" "start with no display"
}

# e2e_check_server_loss LABEL MESSAGE_REGEX COMMAND...: starts a server of its own (with the
# Xvfb arguments in the array E2E_XVFB_EXTRA, if set), runs the program until its frame-rate title
# shows, kills the server by its pid, and expects the program to end within a second with a
# non-zero status and output matching MESSAGE_REGEX.
e2e_check_server_loss() {
    local label=$1 regex=$2
    shift 2
    local log="$E2E_OUT/$label.log" output
    e2e_start_xvfb "${E2E_XVFB_EXTRA[@]}" || {
        e2e_fail "$label: Xvfb did not start"
        return
    }
    local server=$E2E_XVFB_PID
    e2e_launch "$log" "$@"
    local pid=$E2E_PROGRAM_PID
    if ! e2e_wait_window "$pid" '^Brindlework FPS:' 20; then
        e2e_fail "$label: the program never showed its frame rate (log: $log)"
        e2e_end "$pid"
        e2e_stop_xvfb
        return
    fi
    xvfb_stop -KILL "$server"
    E2E_XVFB_PID=
    if ! e2e_wait_exit "$pid" 5; then
        e2e_fail "$label: still running 5 s after its display server was killed"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    output=$(cat "$log")
    if ((E2E_EXIT == 0)); then
        e2e_fail "$label: exit status 0 after losing the server"
    elif ((E2E_EXIT_MS > 1000)); then
        e2e_fail "$label: took ${E2E_EXIT_MS} ms to end after losing the server"
    elif [[ ! "$output" =~ $regex ]]; then
        e2e_fail "$label: output '$output' does not match '$regex'"
    else
        e2e_pass "$label: ended ${E2E_EXIT_MS} ms after its server was killed, status $E2E_EXIT"
    fi
}

# e2e_finish: the totals, and the script's exit status (0 only when nothing failed).
e2e_finish() {
    echo "$E2E_NAME: $E2E_PASSED passed, $E2E_FAILED failed, $E2E_SKIPPED skipped"
    ((E2E_FAILED == 0))
}
