# Shared steps of the Wayland scripts (scripts/e2e/wayland.sh, wayland-matrix.sh, compare.sh,
# scripts/soak, scripts/bench): headless compositors started as an unprivileged user with a
# runtime folder of their own (sway refuses to run as root) and stopped by pid, commands run as
# that user (each ends with the script that started it, also when that is killed), and the
# compositors' views of a window. Sourced after lib.sh; not executable, so the test runner leaves
# it alone.
#
# SWAY_WRAPPER, an array, is put before sway's command (SWAY_WRAPPER=(taskset -c 0,1)).
# Each compositor start sets RUNTIME (its XDG_RUNTIME_DIR), WAYLAND_NAME (its socket's name in
# it) and COMPOSITOR_PID; sway also SWAYSOCK.

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    echo "wayland-lib.sh holds the steps the Wayland scripts share; run wayland.sh instead"
    exit 0
fi

RUN_USER=nobody
RUN_GROUP=nogroup
[[ -v SWAY_WRAPPER ]] || SWAY_WRAPPER=()
WORK=
COMPOSITOR_PID=
RUNTIME=

# wl_setup PROGRAM...: a temporary folder WORK the user can read, holding a copy of each
# PROGRAM that exists (under its own name), and WORK/share, which the user may write into.
# lib.sh's cleanup calls wl_cleanup (a script with an exit trap of its own calls it there).
wl_setup() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/bw-wayland.XXXXXX")
    chmod 755 "$WORK"
    local file
    for file in "$@"; do
        if [[ -x "$file" ]]; then
            cp "$file" "$WORK/"
            chmod 755 "$WORK/$(basename "$file")"
        fi
    done
    mkdir "$WORK/share"
    chown "$RUN_USER:$RUN_GROUP" "$WORK/share"
    e2e_on_exit wl_cleanup
}

# wl_cleanup: stops the compositor and removes WORK (the programs are lib.sh's to stop).
wl_cleanup() {
    wl_stop_compositor
    [[ -n "$WORK" ]] && rm -rf "$WORK"
    WORK=
}

# user_argv COMMAND...: sets USER_ARGV to the command line that runs COMMAND as the unprivileged
# user, in a clean environment with the runtime folder and whatever USER_ENV holds. setpriv and
# env exec in place, so `"${USER_ARGV[@]}" &` leaves the pid of COMMAND itself in $! (a shell
# function run in the background would leave a subshell's). --pdeathsig: COMMAND gets SIGTERM
# when the process that started it ends, so a script killed before its cleanup (a timeout's
# SIGKILL) leaves no compositor or program behind; start it from the script's own shell.
USER_ENV=()
user_argv() {
    USER_ARGV=(setpriv --reuid="$RUN_USER" --regid="$RUN_GROUP" --clear-groups --pdeathsig TERM
        env -i PATH=/usr/bin:/bin HOME="$WORK" XDG_RUNTIME_DIR="$RUNTIME" "${USER_ENV[@]}" "$@")
}
# as_user COMMAND...: runs it so, in the foreground.
as_user() {
    user_argv "$@"
    "${USER_ARGV[@]}"
}

# A fresh runtime folder for each compositor, owned by the user, mode 0700.
wl_new_runtime() {
    RUNTIME=$WORK/run-$1
    mkdir "$RUNTIME"
    chown "$RUN_USER:$RUN_GROUP" "$RUNTIME"
    chmod 700 "$RUNTIME"
}

# wl_group_argv COMMAND...: sets GROUP_ARGV to the command line that runs COMMAND in a process
# group of its own (a compositor inside a session bus of its own: dbus-run-session, the bus, the
# compositor) led by a shell that, on SIGTERM, ends the whole group and waits for it; it gets
# that signal also when the script that started it ends (--pdeathsig), however that ends.
wl_group_argv() {
    # shellcheck disable=SC2016 # expanded by that shell
    GROUP_ARGV=(setsid setpriv --pdeathsig TERM bash -c '
        trap "trap \"\" TERM; kill -TERM 0; wait" TERM
        "$@" &
        wait $!' wl-group "$@")
}

# Stops the compositor started last: its process group when it leads one (a compositor inside a
# session bus of its own, started through setsid), else the process.
wl_stop_compositor() {
    if [[ -n "$COMPOSITOR_PID" ]] && kill -0 "$COMPOSITOR_PID" 2>/dev/null; then
        if [[ "$(ps -o pgid= -p "$COMPOSITOR_PID" | tr -d ' ')" == "$COMPOSITOR_PID" ]]; then
            kill -- "-$COMPOSITOR_PID" 2>/dev/null
        else
            kill "$COMPOSITOR_PID" 2>/dev/null
        fi
        # Its status is that of a process ended by a signal: no failure (scripts/bench runs
        # with errexit).
        wait "$COMPOSITOR_PID" 2>/dev/null || true
    fi
    COMPOSITOR_PID=
}

# wl_launch [--stdout FILE] LOG VAR=VALUE... -- COMMAND...: starts COMMAND in the background as
# the user, with the variables given and its output in LOG (its standard output in FILE, if
# given); sets E2E_PROGRAM_PID, which lib.sh's cleanup ends.
wl_launch() {
    local out=
    if [[ $1 == --stdout ]]; then
        out=$2
        shift 2
    fi
    local log=$1
    shift
    e2e_split "$@"
    USER_ENV=("${E2E_WORDS[@]}")
    user_argv "${E2E_COMMAND[@]}"
    USER_ENV=()
    if [[ -n "$out" ]]; then
        "${USER_ARGV[@]}" >"$out" 2>"$log" &
    else
        "${USER_ARGV[@]}" >"$log" 2>&1 &
    fi
    E2E_PROGRAM_PID=$!
    E2E_PROGRAM_PIDS+=("$E2E_PROGRAM_PID")
}

# wl_start_compositor NAME LOG SOCKET SECONDS COMMAND...: runs COMMAND (a compositor's whole
# command line; the user's part from user_argv, in the runtime folder of wl_new_runtime) in the
# background with its output added to LOG, and waits up to SECONDS until a socket matching the
# pattern SOCKET is there in the runtime folder. Sets COMPOSITOR_PID and WAYLAND_NAME (the
# socket's name); false, with a line naming NAME and LOG, when the compositor ends first or the
# time runs out.
wl_start_compositor() {
    local name=$1 log=$2 socket=$3 limit=$(($4 * 1000)) start path
    shift 4
    "$@" >>"$log" 2>&1 &
    COMPOSITOR_PID=$!
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < limit)) && kill -0 "$COMPOSITOR_PID" 2>/dev/null; do
        for path in "$RUNTIME"/$socket; do
            if [[ -S "$path" ]]; then
                WAYLAND_NAME=${path##*/}
                return 0
            fi
        done
        sleep 0.05
    done
    echo "${E2E_NAME:-wayland}: $name did not start (log: $log)" >&2
    return 1
}

# Starts sway; sets WAYLAND_NAME and SWAYSOCK.
wl_start_sway() {
    wl_new_runtime "sway$1"
    cat >"$WORK/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x1024 position 0 0
default_floating_border normal
xwayland enable
EOF
    chmod 644 "$WORK/sway.conf"
    USER_ENV=(WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1)
    user_argv sway -c "$WORK/sway.conf"
    USER_ENV=()
    wl_start_compositor sway "$E2E_OUT/sway.log" 'wayland-[0-9]*' 20 \
        "${SWAY_WRAPPER[@]}" "${USER_ARGV[@]}" || return 1
    # Ready once its IPC socket answers too.
    local start i
    start=$(e2e_now_ms)
    SWAYSOCK=
    while (($(e2e_now_ms) - start < 20000)) && kill -0 "$COMPOSITOR_PID" 2>/dev/null; do
        for i in "$RUNTIME"/sway-ipc.*.sock; do
            [[ -S "$i" ]] && SWAYSOCK=$i
        done
        if [[ -n "$SWAYSOCK" ]] && SWAYSOCK=$SWAYSOCK swaymsg -t get_version >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.05
    done
    echo "${E2E_NAME:-wayland}: sway's IPC did not answer (log: $E2E_OUT/sway.log)" >&2
    return 1
}

wl_start_weston() {
    wl_new_runtime "weston$1"
    user_argv weston --backend=headless-backend.so --use-pixman --socket=bw-weston --idle-time=0
    wl_start_compositor weston "$E2E_OUT/weston.log" bw-weston 20 "${USER_ARGV[@]}"
}

# wl_start_mutter N [WIDTHxHEIGHT [xwayland]]: headless mutter (43 and later) with one virtual
# monitor, inside a session bus of its own (it will not start without one), without XWayland
# unless asked; with it, MUTTER_XWAYLAND names its display and MUTTER_XAUTHORITY the key X
# clients need. COMPOSITOR_PID leads the process group of dbus-run-session, the bus and mutter.
# MUTTER_WRAPPER, an array, is put before the command.
[[ -v MUTTER_WRAPPER ]] || MUTTER_WRAPPER=()
wl_start_mutter() {
    wl_new_runtime "mutter$1"
    local x11=--no-x11 log="$E2E_OUT/mutter-$1.log"
    [[ "${3:-}" == xwayland ]] && x11=
    : >"$log"
    user_argv dbus-run-session -- mutter --headless --wayland $x11 \
        --wayland-display=bw-mutter --virtual-monitor "${2:-1024x768}"
    wl_group_argv "${MUTTER_WRAPPER[@]}" "${USER_ARGV[@]}"
    wl_start_compositor mutter "$log" bw-mutter 30 "${GROUP_ARGV[@]}" || return 1
    [[ -z "$x11" ]] || return 0
    local start
    start=$(e2e_now_ms)
    MUTTER_XWAYLAND= MUTTER_XAUTHORITY=
    while (($(e2e_now_ms) - start < 30000)); do
        # (Not yet there is no failure: scripts/bench runs with errexit and pipefail.)
        MUTTER_XWAYLAND=$(grep -oE 'Using public X11 display :[0-9]+' "$log" |
            grep -oE ':[0-9]+$' || true)
        MUTTER_XAUTHORITY=$(find "$RUNTIME" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -1)
        [[ -n "$MUTTER_XWAYLAND" && -n "$MUTTER_XAUTHORITY" ]] && return 0
        sleep 0.05
    done
    echo "${E2E_NAME:-wayland}: mutter started no XWayland (log: $log)" >&2
    return 1
}

# wl_start_kwin N [ARGS...]: headless KWin (one virtual output of 1280 x 1024) in a session bus of
# its own, whose address it leaves in WORK/share/kwin-bus for the checks' D-Bus calls. Debian's
# kwin_wayland carries a file capability that keeps it from starting as an unprivileged user
# here; a copy of the binary (which drops it) runs. COMPOSITOR_PID leads its process group.
wl_start_kwin() {
    wl_new_runtime "kwin$1"
    shift
    if [[ ! -x "$WORK/kwin_wayland" ]]; then
        cp /usr/bin/kwin_wayland "$WORK/kwin_wayland"
        chmod 755 "$WORK/kwin_wayland"
    fi
    rm -f "$WORK/share/kwin-bus"
    # Its settings and caches go into a folder the user may write.
    USER_ENV=(HOME="$WORK/share" KWIN_BUS_FILE="$WORK/share/kwin-bus")
    user_argv dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$KWIN_BUS_FILE"
        exec "$0" "$@"' "$WORK/kwin_wayland" --virtual --width 1280 --height 1024 \
        --no-lockscreen --socket bw-kwin "$@"
    USER_ENV=()
    wl_group_argv "${USER_ARGV[@]}"
    wl_start_compositor KWin "$E2E_OUT/kwin.log" bw-kwin 30 "${GROUP_ARGV[@]}" || return 1
    # The bus address is written before KWin starts.
    [[ -s "$WORK/share/kwin-bus" ]] && return 0
    echo "${E2E_NAME:-wayland}: KWin left no bus address (log: $E2E_OUT/kwin.log)" >&2
    return 1
}

# wl_start_gnome_shell N: headless GNOME Shell 43 (one virtual monitor of 1280 x 1024, unsafe
# mode, so that its Eval and Screenshot interfaces answer a script) in a session bus of its own,
# whose address it leaves in WORK/share/gnome-bus. It also wants a system bus: a private one,
# in a mount namespace of its own where /run/dbus and /run/systemd are private folders (the
# machine's are left alone). The namespace's first process leads a new process group, so
# stopping COMPOSITOR_PID ends the buses and the shell with it.
wl_start_gnome_shell() {
    wl_new_runtime "gnome$1"
    rm -f "$WORK/share/gnome-bus"
    # A system bus that starts no services: the shell asks it for some (accounts, PackageKit)
    # and carries on without them.
    cat >"$WORK/system-bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="signal"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="signal"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
EOF
    USER_ENV=(HOME="$WORK/share" GNOME_BUS_FILE="$WORK/share/gnome-bus")
    user_argv dbus-run-session -- sh -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$GNOME_BUS_FILE"
        exec gnome-shell --headless --wayland --no-x11 --virtual-monitor 1280x1024 \
            --unsafe-mode --wayland-display=bw-gnome'
    USER_ENV=()
    # The namespace's bash runs the user's part as user_argv made it.
    cat >"$WORK/gnome-shell.sh" <<EOF
mount -t tmpfs tmpfs /run/dbus || exit 1
mkdir -p /run/systemd && mount -t tmpfs tmpfs /run/systemd || exit 1
dbus-daemon --config-file="$WORK/system-bus.conf" --nofork --nopidfile &
exec ${USER_ARGV[@]@Q}
EOF
    wl_group_argv unshare -m --propagation private bash "$WORK/gnome-shell.sh"
    if wl_start_compositor "GNOME Shell" "$E2E_OUT/gnome-shell.log" bw-gnome 60 \
        "${GROUP_ARGV[@]}" &&
        [[ -s "$WORK/share/gnome-bus" ]]; then
        # The shell answers once its script interface is up.
        local start
        start=$(e2e_now_ms)
        while (($(e2e_now_ms) - start < 30000)); do
            gnome_eval 1 >/dev/null 2>&1 && break
            sleep 0.1
        done
        # It starts in its overview, where windows show as scaled thumbnails; the desktop it
        # leaves for is what a user works in. Animations off, so nothing moves under a
        # screenshot.
        gnome_eval "new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.interface'})
            .set_boolean('enable-animations', false)" >/dev/null
        gnome_eval "imports.ui.main.overview.hide()" >/dev/null
        while (($(e2e_now_ms) - start < 30000)); do
            [[ "$(gnome_eval "imports.ui.main.overview.visible")" == false ]] && return 0
            sleep 0.1
        done
    fi
    echo "wayland: GNOME Shell did not start (log: $E2E_OUT/gnome-shell.log)" >&2
    return 1
}

# gnome_eval JAVASCRIPT: prints what GNOME Shell's Eval makes of JAVASCRIPT (its JSON text);
# false when it failed.
gnome_eval() {
    local reply
    USER_ENV=(DBUS_SESSION_BUS_ADDRESS="$(cat "$WORK/share/gnome-bus")")
    reply=$(as_user gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval "$1" 2>/dev/null)
    USER_ENV=()
    # The reply is GVariant text: "(true, 'TEXT')", TEXT quoted as Python quotes a string.
    python3 -c '
import ast, sys
reply = sys.argv[1]
if not reply.startswith("(true, "):
    sys.exit(1)
print(ast.literal_eval(reply[len("(true, "):-1]))' "$reply" 2>/dev/null
}

# kwin_script NAME TEXT: runs the KWin script TEXT through KWin's D-Bus scripting interface.
kwin_script() {
    local file="$WORK/share/$1.js"
    printf '%s\n' "$2" >"$file"
    chmod 644 "$file"
    USER_ENV=(DBUS_SESSION_BUS_ADDRESS="$(cat "$WORK/share/kwin-bus")")
    as_user dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
        org.kde.kwin.Scripting.loadScript "string:$file" "string:$1" >/dev/null &&
        as_user dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
            org.kde.kwin.Scripting.start >/dev/null
    local status=$?
    USER_ENV=()
    return $status
}

# wl_wait_log PID REGEX SECONDS FILE: waits until FILE holds a line matching the extended REGEX
# while PID runs; false when PID ends or SECONDS pass first.
wl_wait_log() {
    local pid=$1 regex=$2 limit=$(($3 * 1000)) file=$4 start
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < limit)); do
        grep -qE "$regex" "$file" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}

# The program's own lines in a log that also holds the client library's protocol log
# (WAYLAND_DEBUG=client, whose lines start with a [timestamp]).
wl_own_lines() {
    grep -v '^\[' "$1"
}

# wl_shm_callbacks SECONDS LOG: runs weston-simple-shm (a small shared-memory client that draws
# at the compositor's pace) on the compositor started last for SECONDS and sets SHM_CALLBACKS to
# the frame callbacks it got, read from its protocol log in LOG.
wl_shm_callbacks() {
    local seconds=$1 log=$2
    USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client)
    user_argv timeout -s INT "$seconds" weston-simple-shm
    USER_ENV=()
    "${USER_ARGV[@]}" >"$log" 2>&1
    SHM_CALLBACKS=$(grep -cE '^\[ *[0-9.]+\] wl_callback@[0-9]+\.done\(' "$log")
}

sway_msg() {
    SWAYSOCK=$SWAYSOCK swaymsg "$@"
}

# sway_find ARGS...: the window sway_window.py finds with ARGS; sets WIN_ID WIN_X WIN_Y WIN_W
# WIN_H WIN_BORDER WIN_NAME.
sway_find() {
    local line
    line=$(sway_msg -t get_tree 2>/dev/null | python3 "$E2E_DIR/sway_window.py" "$@") || return 1
    read -r WIN_ID WIN_X WIN_Y WIN_W WIN_H WIN_BORDER WIN_NAME <<<"$line"
}

# sway_wait_name PID REGEX SECONDS ARGS...: waits for the window ARGS find to be titled REGEX
# while PID runs.
sway_wait_name() {
    local pid=$1 regex=$2 limit=$(($3 * 1000)) start
    shift 3
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < limit)); do
        kill -0 "$pid" 2>/dev/null || return 1
        sway_find "$@" && [[ "$WIN_NAME" =~ $regex ]] && return 0
        sleep 0.05
    done
    return 1
}


# wl_wait_fps_title PID LOG: waits (30 s at most) until the program PID's protocol log LOG
# (WAYLAND_DEBUG=client) shows the frame-rate title going out: frames are flowing by then.
wl_wait_fps_title() {
    wl_wait_log "$1" 'set_title\("Brindlework FPS:[1-9][0-9]*"\)' 30 "$2"
}

# wl_check_titles LABEL LOG [--distinct]: the protocol log LOG shows the titles "Brindlework",
# then "Brindlework FPS:N" (with --distinct, a title set again in a row counts once).
wl_check_titles() {
    local label=$1 log=$2 distinct=${3:-} titles
    titles=$(grep -oE 'xdg_toplevel@[0-9]+\.set_title\("[^"]*"\)' "$log" |
        sed -E 's/.*\("(.*)"\)/\1/' |
        if [[ -n "$distinct" ]]; then awk '!seen[$0]++'; else cat; fi | head -2 | paste -sd '|')
    if [[ "$titles" =~ ^Brindlework\|Brindlework\ FPS:[1-9][0-9]*$ ]]; then
        e2e_pass "$label: titles '${titles//|/\', then \'}'"
    else
        e2e_fail "$label: titles were '$titles' (log: $log)"
    fi
}

# wl_check_measure LABEL SOURCE [CHECK_ARGS...]: brindlework-measure --display wayland --seconds 2
# --json on the compositor started last: a valid run with frames shown counted from SOURCE
# ("presentation"; "frame-callbacks" where the compositor offers no presentation feedback or
# answers all of it with "discarded"), from 10 to 65 a second, and whatever CHECK_ARGS ask of
# check_measure.py. The outputs refresh at 60 Hz: more than 65 shown a second means frames
# outside the counted ones (the warm-up's) were counted too.
wl_check_measure() {
    local label=$1 source=$2 log="$E2E_OUT/$1.log" json="$E2E_OUT/$1.json" result
    shift 2
    if [[ ! -x "$WORK/brindlework-measure" ]]; then
        e2e_skip "$label: brindlework-measure is not built"
        return
    fi
    USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME")
    user_argv "$WORK/brindlework-measure" --display wayland --seconds 2 --json
    USER_ENV=()
    if ! timeout 120 "${USER_ARGV[@]}" >"$json" 2>"$log"; then
        e2e_fail "$label: brindlework-measure failed (log: $log)"
        return
    fi
    if result=$(python3 "$E2E_DIR/check_measure.py" "$json" "$@" --shown-source "$source" \
        --min-shown-rate 10 --max-shown-rate 65); then
        e2e_pass "$label: $result"
    else
        e2e_fail "$label: $result ($json)"
    fi
}

# sway_xwayland_display: sets XWAYLAND_DISPLAY to the display of sway's XWayland, which starts
# when the first X client connects (sway's own environment names it); empty when none came
# within 10 s.
sway_xwayland_display() {
    local start
    rm -f "$WORK/share/display"
    sway_msg "exec echo \$DISPLAY > $WORK/share/display" >/dev/null
    start=$(e2e_now_ms)
    while [[ ! -s "$WORK/share/display" ]] && (($(e2e_now_ms) - start < 10000)); do
        sleep 0.05
    done
    XWAYLAND_DISPLAY=$(cat "$WORK/share/display" 2>/dev/null) || XWAYLAND_DISPLAY=
}

# wl_check_grim LABEL GEOMETRY LOG: a grim screenshot (LABEL.png) of GEOMETRY ("X,Y WxH") on the
# compositor started last, its errors added to LOG, must equal the tiling of the committed bitmap.
wl_check_grim() {
    local label=$1 log=$3 shot="$E2E_OUT/$1.png"
    USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME")
    if ! as_user grim -g "$2" - >"$shot" 2>>"$log"; then
        e2e_fail "$label: grim failed (log: $log)"
    else
        e2e_check_tiling "$label" "grim screenshot" "$shot"
    fi
    USER_ENV=()
}
