#!/bin/bash
# End-to-end checks of the native program on Wayland, on headless compositors this script starts
# and stops by pid:
# - sway (headless backend, pixman renderer, no input devices; it offers xdg-decoration): the
#   program takes Wayland by itself when WAYLAND_DISPLAY is set; the title "Brindlework", then
#   "Brindlework FPS:N", and the 640 x 480 client area as `swaymsg -t get_tree` reports them; a
#   `grim` screenshot equal to the tiling of the committed bitmap; exit status 0 after
#   `swaymsg kill` and after Alt+F4 typed with `wtype`; the same program under sway's XWayland
#   (BRINDLEWORK_DISPLAY=x11) with the X11 checks of lib.sh; the output at scale 2: the frame
#   640 x 480 device pixels, exact, and the window with its title bar inside the output; a window
#   sent to the scratchpad while brindlework-measure counts stops the run (exit 3; with
#   --allow-hidden it is measured and marked hidden); the
#   compositor killed.
# - weston (headless, pixman; no xdg-decoration, no seat): the title bar from libdecor, the
#   titles, the program running without a keyboard; the compositor killed.
# - the backend choice: no compositor, a compositor that takes the connection and never answers
#   (stopped: the automatic choice takes X11 with one line, a forced Wayland ends with one line
#   and status 1), an unknown BRINDLEWORK_DISPLAY value.
# sway refuses to run as root, so the compositors and the program run as `nobody`, with a
# runtime folder of their own (mode 0700) and the program copied where that user can read it.
#
# usage: scripts/e2e/wayland.sh   (run as root; BW_BUILD_NATIVE: the native build folder, default
#                                  build/native; BW_E2E_OUT: logs and screenshots, default
#                                  $BW_BUILD_NATIVE/e2e-wayland; BW_E2E_LOSS_MS: the longest the
#                                  program may take to end once its compositor is killed,
#                                  default 3000 (the aim is under 1000; the figure is printed))
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wayland-lib.sh"

e2e_begin wayland native e2e-wayland log png
LOSS_MS=${BW_E2E_LOSS_MS:-3000}
e2e_need_built "$E2E_NATIVE_BUILD/app/brindlework"
e2e_need_root "the compositors run as nobody through setpriv"
e2e_require sway swaymsg weston grim wtype setpriv xhost python3 xdotool xwininfo import || exit 1

wl_setup "$E2E_NATIVE_BUILD/app/brindlework" "$E2E_NATIVE_BUILD/measure/brindlework-measure"
program=$WORK/brindlework
measure=
[[ -x "$WORK/brindlework-measure" ]] && measure=$WORK/brindlework-measure

# Alt+F4 through a virtual keyboard (wtype). Each wtype brings a keymap of its own; XWayland
# drops keys that come right behind a new keymap, so the keystrokes are paced (-s: pauses in ms).
wl_type_alt_f4() {
    USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME")
    as_user wtype -s 300 -M alt -s 100 -k F4 -s 100 -m alt
    USER_ENV=()
}

# The program on sway's own Wayland (chosen by default: WAYLAND_DISPLAY set, no DISPLAY).
# CLOSE: "kill" (swaymsg kill: xdg_toplevel.close) or "altf4" (typed with wtype).
sway_check_run() {
    local label=$1 close=$2 log="$E2E_OUT/$1.log"
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" -- "$program"
    local pid=$E2E_PROGRAM_PID
    if ! sway_wait_name "$pid" '.' 20 --pid "$pid"; then
        e2e_fail "$label: no window of the program appeared in sway's tree (log: $log)"
        e2e_end "$pid"
        return
    fi
    if [[ "$WIN_NAME" != Brindlework ]]; then
        e2e_fail "$label: first title is '$WIN_NAME', not 'Brindlework'"
    elif ! sway_wait_name "$pid" '^Brindlework FPS:[1-9][0-9]*$' 10 --pid "$pid"; then
        e2e_fail "$label: title stayed '$WIN_NAME', never 'Brindlework FPS:N'"
    else
        e2e_pass "$label: title 'Brindlework', then '$WIN_NAME'"
    fi
    if sway_find --pid "$pid" --app-id brindlework; then
        e2e_pass "$label: app id brindlework"
    else
        e2e_fail "$label: the window's app id is not brindlework"
        sway_find --pid "$pid"
    fi
    # sway offers xdg-decoration: it draws the title bar ("csd" would mean the client does).
    if [[ "$WIN_BORDER" == normal ]]; then
        e2e_pass "$label: sway draws the frame (border '$WIN_BORDER')"
    else
        e2e_fail "$label: sway's border is '$WIN_BORDER', not its own title bar"
    fi
    if [[ "${WIN_W}x${WIN_H}" == 640x480 ]]; then
        e2e_pass "$label: client area 640x480 at $WIN_X,$WIN_Y"
    else
        e2e_fail "$label: client area is ${WIN_W}x${WIN_H}, not 640x480"
    fi
    wl_check_grim "$label" "$WIN_X,$WIN_Y ${WIN_W}x$WIN_H" "$log"
    case $close in
    kill) sway_msg "[con_id=$WIN_ID] kill" >/dev/null ;;
    altf4)
        sway_msg "[con_id=$WIN_ID] focus" >/dev/null
        wl_type_alt_f4 2>>"$log"
        ;;
    esac
    e2e_expect_closed "$label" "$pid" "$close" "$log"
}

# The same program under sway's XWayland, through its X11 backend, checked with lib.sh's X tools.
xwayland_check_run() {
    local label=$1 close=$2 log="$E2E_OUT/$1.log"
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" DISPLAY="$XWAYLAND_DISPLAY" \
        BRINDLEWORK_DISPLAY=x11 -- "$program"
    local pid=$E2E_PROGRAM_PID
    export DISPLAY=$XWAYLAND_DISPLAY
    e2e_check_x_window "$label" "$pid" 30 "$log" || return
    case $close in
    wm) e2e_wm_close "$E2E_WINDOW" ;;
    altf4)
        sway_find --pid "$pid" && sway_msg "[con_id=$WIN_ID] focus" >/dev/null
        wl_type_alt_f4 2>>"$log"
        ;;
    esac
    e2e_expect_closed "$label" "$pid" "$close" "$log"
}

# wl_check_loss LABEL REGEX: the program runs on the compositor started last until its frame-rate
# title is out, the compositor is killed, and the program must end with a non-zero status and
# one line matching REGEX. The delay is measured from the kill.
wl_check_loss() {
    local label=$1 regex=$2 log="$E2E_OUT/$1.log" output
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client -- "$program"
    local pid=$E2E_PROGRAM_PID
    if ! wl_wait_fps_title "$pid" "$log"; then
        e2e_fail "$label: the program ended or drew no frame-rate title before its compositor" \
            "was killed (log: $log)"
        e2e_end "$pid"
        return
    fi
    kill -KILL "$COMPOSITOR_PID"
    wait "$COMPOSITOR_PID" 2>/dev/null
    COMPOSITOR_PID=
    if ! e2e_wait_exit "$pid" 10; then
        e2e_fail "$label: still running 10 s after its compositor was killed"
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        return
    fi
    output=$(wl_own_lines "$log")
    gzip -qf "$log"
    if ((E2E_EXIT == 0)); then
        e2e_fail "$label: exit status 0 after losing the compositor"
    elif ((E2E_EXIT_MS > LOSS_MS)); then
        e2e_fail "$label: took ${E2E_EXIT_MS} ms to end after losing the compositor"
    elif [[ ! "$output" =~ $regex ]]; then
        e2e_fail "$label: output '$output' does not match '$regex'"
    else
        e2e_pass "$label: ended ${E2E_EXIT_MS} ms after its compositor was killed, status" \
            "$E2E_EXIT, '$output'"
    fi
}

# sway_check_scaled LABEL: the output at scale 2; the program presents each frame pixel on one
# device pixel: sway sees a 320 x 240 window, grim takes 640 x 480 device pixels of it, exactly
# the frame, and the window with sway's title bar lies inside the output. The output goes back
# to scale 1 after.
sway_check_scaled() {
    local label=$1 log="$E2E_OUT/$1.log" shot="$E2E_OUT/$1.png" result pid inside
    sway_msg "output HEADLESS-1 scale 2" >/dev/null
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" -- "$program"
    pid=$E2E_PROGRAM_PID
    # Placed and drawing: the frame-rate title is out, sway's geometry settled by then.
    WIN_W=0 WIN_H=0
    sway_wait_name "$pid" '^Brindlework FPS:' 20 --pid "$pid"
    sway_find --pid "$pid"
    if [[ "${WIN_W}x${WIN_H}" == 320x240 ]]; then
        e2e_pass "$label: at scale 2 the window is 320x240 in sway's units (640x480 device pixels)"
    else
        e2e_fail "$label: at scale 2 the window is ${WIN_W}x${WIN_H} in sway's units, not 320x240"
    fi
    USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME")
    if ! as_user grim -s 2 -g "$WIN_X,$WIN_Y ${WIN_W}x$WIN_H" - >"$shot" 2>>"$log"; then
        e2e_fail "$label: grim failed (log: $log)"
    elif result=$(python3 "$E2E_DIR/compare_tiling.py" "$shot" "$E2E_TILE" --scale 2 \
        --width 640 --height 480); then
        e2e_pass "$label: 640x480 device pixels match the tiling, unstretched ($shot)"
    else
        e2e_fail "$label: the device pixels differ from the tiling: $result ($shot)"
    fi
    USER_ENV=()
    # The whole container, title bar included, inside the output's logical area.
    if inside=$(sway_msg -t get_tree | python3 -c '
import json, sys
pid = int(sys.argv[1])
def walk(n):
    yield n
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        yield from walk(c)
tree = json.load(sys.stdin)
for output in tree["nodes"]:
    for node in walk(output):
        if node.get("pid") == pid:
            o, r, d = output["rect"], node["rect"], node.get("deco_rect", {})
            ok = (d.get("height", 0) > 0 and r["x"] >= o["x"] and r["y"] >= o["y"]
                  and r["x"] + r["width"] <= o["x"] + o["width"]
                  and r["y"] + r["height"] <= o["y"] + o["height"])
            bar = "%sx%s" % (d.get("width"), d.get("height"))
            print("title bar %s, window %dx%d at %d,%d in %dx%d" % (
                bar, r["width"], r["height"], r["x"], r["y"], o["width"], o["height"]))
            sys.exit(0 if ok else 1)
print("window not found")
sys.exit(1)' "$pid"); then
        e2e_pass "$label: $inside: whole"
    else
        e2e_fail "$label: $inside"
    fi
    sway_msg "[pid=$pid] kill" >/dev/null
    e2e_expect_closed "$label" "$pid" kill "$log"
    sway_msg "output HEADLESS-1 scale 1" >/dev/null
}

# sway_check_scratchpad LABEL [--allow-hidden]: brindlework-measure counting on sway, its window
# moved to the scratchpad (no longer repainted): the window DC's clip box is empty, and the run
# stops as invalid, exit 3; with --allow-hidden it runs to its end, valid and marked hidden.
sway_check_scratchpad() {
    local label=$1 allow=${2:-} log="$E2E_OUT/$1.log" json="$E2E_OUT/$1.json" pid
    if [[ -z "$measure" ]]; then
        e2e_skip "$label: brindlework-measure is not built"
        return
    fi
    wl_launch --stdout "$json" "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" -- \
        "$measure" --display wayland --warmup 1 --seconds 5 --json ${allow:+"$allow"}
    pid=$E2E_PROGRAM_PID
    if ! wl_wait_log "$pid" '^brindlework-measure: 1 s:' 30 "$log"; then
        e2e_fail "$label: brindlework-measure never counted a second (log: $log)"
        e2e_end "$pid"
        return
    fi
    sway_msg "[pid=$pid] move scratchpad" >/dev/null
    if ! e2e_wait_exit "$pid" 60; then
        e2e_fail "$label: brindlework-measure still running 60 s later"
        e2e_end "$pid"
        return
    fi
    if [[ -z "$allow" ]]; then
        if ((E2E_EXIT == 3)); then
            e2e_pass "$label: stopped with exit status 3: $(grep -m1 'stopped' "$log")"
        else
            e2e_fail "$label: exit status $E2E_EXIT with the window in the scratchpad, not 3" \
                "(log: $log)"
        fi
    elif ((E2E_EXIT == 0)) && python3 "$E2E_DIR/check_measure.py" "$json" --hidden >/dev/null; then
        e2e_pass "$label: with $allow: measured to the end, valid, marked hidden"
    else
        e2e_fail "$label: with $allow: exit status $E2E_EXIT ($json, log: $log)"
    fi
}

# --- sway: the Wayland path and its XWayland -------------------------------------------------
if wl_start_sway 1; then
    sway_check_run sway-kill kill
    sway_check_run sway-alt-f4 altf4
    wl_check_measure sway-measure frame-callbacks --path wayland-shm --display wayland
    sway_check_scaled sway-scale2
    sway_check_scratchpad sway-scratchpad
    sway_check_scratchpad sway-scratchpad-allowed --allow-hidden

    sway_xwayland_display
    # XWayland admits only the compositor's user; that user lets this script's X tools in.
    USER_ENV=(DISPLAY="$XWAYLAND_DISPLAY")
    if [[ "$XWAYLAND_DISPLAY" =~ ^:[0-9]+$ ]] && as_user xhost +si:localuser:root >/dev/null; then
        xwayland_check_run xwayland-wm wm
        xwayland_check_run xwayland-alt-f4 altf4
    else
        e2e_fail "xwayland: no XWayland display to use ('$XWAYLAND_DISPLAY')"
    fi
    USER_ENV=()
    unset DISPLAY

    wl_check_loss sway-loss "^brindlework: lost connection to Wayland compositor '.*/wayland-[0-9]+'\$"
    wl_stop_compositor
else
    e2e_fail "sway did not start"
fi

# --- weston: libdecor's title bar, no seat --------------------------------------------------
if wl_start_weston 1; then
    label=weston-libdecor
    log="$E2E_OUT/$label.log"
    # The client library's protocol log shows what the program asks for and what it is offered.
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client -- "$program"
    wl_wait_fps_title "$E2E_PROGRAM_PID" "$log"
    e2e_end "$E2E_PROGRAM_PID"
    wl_check_titles "$label" "$log"
    if grep -q '"zxdg_decoration_manager_v1"' "$log"; then
        e2e_fail "$label: weston offered xdg-decoration; the libdecor path was not tried"
    elif grep -qE 'wl_subcompositor@[0-9]+\.get_subsurface' "$log"; then
        e2e_pass "$label: no xdg-decoration; libdecor drew the title bar (subsurfaces)"
    else
        e2e_fail "$label: no libdecor frame in the protocol log (log: $log)"
    fi
    if grep -q '"wl_seat"' "$log"; then
        e2e_skip "$label: weston offered a seat; the no-seat case was not run"
    else
        e2e_pass "$label: ran with no seat (no keyboard)"
    fi
    # A frame count of the run, for the record.
    echo "# $label: $(grep -c 'wl_surface@[0-9]*\.commit' "$log") commits," \
        "$(grep -c 'wp_presentation_feedback@[0-9]*\.presented' "$log") presented"
    gzip -qf "$log"
    wl_check_measure weston-measure presentation --path wayland-shm --display wayland
    wl_check_loss weston-loss "^brindlework: lost connection to Wayland compositor '.*/bw-weston'\$"
    wl_stop_compositor
else
    e2e_fail "weston did not start"
fi

# --- the backend choice ---------------------------------------------------------------------
# wl_check_refusal LABEL REGEX VAR=VALUE...: the program, run as the user with the variables
# given, ends within 10 s with status 1 and one line matching REGEX.
wl_check_refusal() {
    local label=$1 regex=$2
    shift 2
    wl_launch "$E2E_OUT/$label.log" "$@" -- "$program"
    e2e_expect_end "$label" "$E2E_PROGRAM_PID" 1 "$regex" start
}

wl_new_runtime none
wl_check_refusal no-compositor \
    "^brindlework: cannot connect to Wayland compositor '$RUNTIME/bw-none'\$" \
    WAYLAND_DISPLAY=bw-none BRINDLEWORK_DISPLAY=wayland
# Not forced, a compositor that does not answer leaves the choice to X11.
wl_check_refusal default-no-compositor '^brindlework: cannot open display \(DISPLAY is not set\)$' \
    WAYLAND_DISPLAY=bw-none
# A compositor that takes connections and never answers (stopped): the automatic choice gives it
# up within its bound and takes the X server beside it, saying so in one line; the window then
# works as usual. Asked for by name, Wayland ends with one line and status 1.
if wl_start_weston 2; then
    kill -STOP "$COMPOSITOR_PID"
    label=stopped-compositor-auto
    log="$E2E_OUT/$label.log"
    if e2e_start_xvfb; then
        # As root, which may reach the compositor's socket and the private X server alike.
        e2e_launch "$log" env -i PATH=/usr/bin:/bin HOME="$WORK" XDG_RUNTIME_DIR="$RUNTIME" \
            WAYLAND_DISPLAY="$WAYLAND_NAME" DISPLAY="$DISPLAY" "$program"
        pid=$E2E_PROGRAM_PID
        if ! e2e_wait_window "$pid" '^Brindlework' 20; then
            e2e_fail "$label: no X window within 20 s of start (log: $log)"
            e2e_end "$pid"
        else
            output=$(cat "$log")
            expected="brindlework: Wayland compositor '$RUNTIME/$WAYLAND_NAME' did not answer"
            expected+=" within 3 s; using X11"
            if [[ "$output" == "$expected" ]]; then
                e2e_pass "$label: took X11 with one line: '$output'"
            else
                e2e_fail "$label: output was '$output'"
            fi
            e2e_wm_close "$E2E_WINDOW"
            e2e_expect_closed "$label" "$pid" wm "$log"
        fi
        xvfb_stop "$E2E_XVFB_PID"
        unset DISPLAY
    else
        e2e_fail "$label: Xvfb did not start"
    fi
    wl_check_refusal stopped-compositor-forced \
        "^brindlework: Wayland compositor '$RUNTIME/$WAYLAND_NAME' did not answer within [0-9]+ s\$" \
        WAYLAND_DISPLAY="$WAYLAND_NAME" BRINDLEWORK_DISPLAY=wayland
    kill -CONT "$COMPOSITOR_PID"
    wl_stop_compositor
else
    e2e_fail "weston did not start (for the stopped compositor)"
fi
for value in bogus MEMORY 'memory '; do
    wl_check_refusal "unknown-name-${value// /_}" \
        "^brindlework: BRINDLEWORK_DISPLAY='$value' names no display \(accepted: wayland, x11, memory\)\$" \
        BRINDLEWORK_DISPLAY="$value"
done

e2e_finish
