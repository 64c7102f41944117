# Private Xvfb servers for the scripts, sourced (not run): each server takes a free display number
# itself (-displayfd), so scripts running side by side never collide, is ended by its pid only,
# and ends with the script that started it, also when that is killed. tests/support/x11_server.h
# starts the tests' servers the same way.
#
#   xvfb_start LOG [XVFB ARGS...]  starts a server (1280x1024x24, no TCP, ARGS added), its output
#                                  appended to LOG, and returns once it accepts connections; sets
#                                  XVFB_PID and XVFB_DISPLAY (":N") and adds the pid to XVFB_PIDS.
#                                  False, with the end of LOG on stderr, when it does not start.
#   xvfb_stop [-KILL] [PID]        ends one server (default: the last started) and waits for it;
#                                  -KILL ends it as a crash would, with no chance to clean up.
#   xvfb_stop_all                  ends every server still running that xvfb_start started.
#
# XVFB_WRAPPER, an array, is put before the command (XVFB_WRAPPER=(taskset -c 0,1));
# BW_XVFB_TIMEOUT is how long to wait for a server to be ready (default 30 s).

XVFB_PID=
XVFB_DISPLAY=
XVFB_PIDS=()
[[ -v XVFB_WRAPPER ]] || XVFB_WRAPPER=()

xvfb_start() {
    local log=$1
    shift
    local dir number=
    dir=$(mktemp -d "${TMPDIR:-/tmp}/bw-xvfb.XXXXXX") || return 1
    mkfifo "$dir/displayfd" || {
        rm -rf "$dir"
        return 1
    }
    # --pdeathsig: a script killed before its cleanup (a timeout's SIGKILL) takes its servers
    # with it. Call xvfb_start from the script's own shell, not a subshell: the server ends with
    # the process that started it.
    "${XVFB_WRAPPER[@]}" setpriv --pdeathsig TERM Xvfb -displayfd 3 -screen 0 1280x1024x24 \
        -nolisten tcp "$@" 3>"$dir/displayfd" </dev/null >>"$log" 2>&1 &
    XVFB_PID=$!
    XVFB_PIDS+=("$XVFB_PID")
    # Xvfb writes the number once it listens; if it dies first, the read sees the pipe close.
    read -r -t "${BW_XVFB_TIMEOUT:-30}" number <"$dir/displayfd" || true
    rm -rf "$dir"
    if [[ ! "$number" =~ ^[0-9]+$ ]]; then
        echo "Xvfb did not start; the end of $log:" >&2
        tail -n 20 "$log" >&2
        xvfb_stop "$XVFB_PID"
        return 1
    fi
    XVFB_DISPLAY=":$number"
}

# True while PID runs: an ended child stays a zombie (state Z) until it is waited for.
_xvfb_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [[ "${stat%% *}" != Z ]]
}

xvfb_stop() {
    local signal=-TERM
    if [[ "${1-}" == -KILL ]]; then
        signal=-KILL
        shift
    fi
    local pid=${1:-$XVFB_PID} p kept=()
    [[ -n "$pid" ]] || return 0
    kill "$signal" "$pid" 2>/dev/null || true
    # A server that sits on its SIGTERM (seen now and then) is killed after 10 s rather than waited
    # for without end.
    local tries=0
    while _xvfb_running "$pid" && ((tries < 1000)); do
        sleep 0.01
        tries=$((tries + 1))
    done
    _xvfb_running "$pid" && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
    # Forgotten at once, so a later stop never signals a pid the system has given to another.
    for p in "${XVFB_PIDS[@]}"; do
        [[ "$p" == "$pid" ]] || kept+=("$p")
    done
    XVFB_PIDS=("${kept[@]}")
    [[ "$pid" == "$XVFB_PID" ]] && XVFB_PID= && XVFB_DISPLAY=
    return 0
}

xvfb_stop_all() {
    while ((${#XVFB_PIDS[@]})); do
        xvfb_stop "${XVFB_PIDS[-1]}"
    done
}
