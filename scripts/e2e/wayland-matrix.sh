#!/bin/bash
# End-to-end checks of the native program on the Wayland compositors besides sway and weston
# (wayland.sh has those), each started headless by this script as an unprivileged user with a
# runtime folder of its own and stopped by pid; a compositor that is not installed is skipped.
# - mutter (headless, one virtual monitor, in a session bus of its own; it offers no
#   xdg-decoration): the program draws without starving the compositor: a small shared-memory
#   client (weston-simple-shm) keeps at least 90 % of the frame callbacks it gets alone while
#   brindlework-measure runs; the run is valid, its frames shown come from presentation feedback
#   at the compositor's repaint rate (at least half of what the client alone gets); the program's
#   titles and libdecor's title bar.
# - GNOME Shell (headless, unsafe mode, private session and system buses; see wayland-lib.sh):
#   the shared-memory client's frame callbacks as on mutter; the window shown with its 640 x 480
#   client area and the frame-rate title as the shell sees them; a screenshot through the
#   shell's Screenshot interface equal to the frame, with libdecor's title bar above it; closed
#   through the shell, exit status 0.
# - KWin (virtual output; it draws server-side decorations and offers no presentation feedback):
#   KWin's own title bar, the titles, a valid measuring run with frames shown counted from frame
#   callbacks, and a close through KWin (a script run over D-Bus) ending with exit status 0; on
#   an output at scale 1.5 (KWin offers fractional scales and viewports) the buffer stays at
#   scale 1 with a viewport of 427 x 320, so the frame reaches the output at about one device
#   pixel a pixel (640 / 1.5 is no whole number).
# - cage (headless wlroots kiosk, running the program as its one client; it answers
#   xdg-decoration with client-side): the program takes libdecor's frame and its titles; a grim
#   screenshot holds the exact frame where cage puts the surface (the output's corner: cage 0.1
#   ignores the window geometry, so libdecor's title bar lies above the output). Cage offers no
#   virtual keyboard, so nothing closes the window; the program's end is not checked there.
#
# usage: scripts/e2e/wayland-matrix.sh   (run as root; BW_BUILD_NATIVE: the native build folder,
#                                          default build/native; BW_E2E_OUT: logs and screenshots,
#                                          default $BW_BUILD_NATIVE/e2e-wayland-matrix)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wayland-lib.sh"

e2e_begin wayland-matrix native e2e-wayland-matrix log png json
e2e_need_built "$E2E_NATIVE_BUILD/app/brindlework" "$E2E_NATIVE_BUILD/measure/brindlework-measure"
e2e_need_root "the compositors run as nobody through setpriv"
e2e_require setpriv python3 weston-simple-shm grim wtype || exit 1

wl_setup "$E2E_NATIVE_BUILD/app/brindlework" "$E2E_NATIVE_BUILD/measure/brindlework-measure"
program=$WORK/brindlework
measure=$WORK/brindlework-measure

# wl_check_libdecor LABEL LOG: the program's protocol log LOG shows the titles "Brindlework",
# then "Brindlework FPS:N", and libdecor's title bar (its subsurfaces).
wl_check_libdecor() {
    local label=$1 log=$2
    wl_check_titles "$label" "$log" --distinct
    if grep -qE 'wl_subcompositor@[0-9]+\.get_subsurface' "$log"; then
        e2e_pass "$label: libdecor drew the title bar (subsurfaces)"
    else
        e2e_fail "$label: no libdecor frame in the protocol log (log: $log)"
    fi
}

# wl_check_pace LABEL: the shared-memory client alone, then again while brindlework-measure
# counts; the measuring command's report read back.
wl_check_pace() {
    local label=$1 json="$E2E_OUT/$1.json" log="$E2E_OUT/$1.log" alone after during result pid
    wl_shm_callbacks 3 "$E2E_OUT/$label-shm-alone.log"
    alone=$SHM_CALLBACKS
    wl_launch --stdout "$json" "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" -- \
        "$measure" --display wayland --warmup 1 --seconds 6 --json
    pid=$E2E_PROGRAM_PID
    # Counting has begun once the first second is reported.
    if ! wl_wait_log "$pid" '^brindlework-measure: 1 s:' 30 "$log"; then
        e2e_fail "$label: brindlework-measure never counted a second (log: $log)"
        e2e_end "$pid"
        return
    fi
    wl_shm_callbacks 3 "$E2E_OUT/$label-shm-during.log"
    during=$SHM_CALLBACKS
    if ! e2e_wait_exit "$pid" 60; then
        e2e_fail "$label: brindlework-measure still running 60 s after it began counting"
        e2e_end "$pid"
        return
    fi
    # Alone again: whatever else loads the machine meanwhile loads both sides of the comparison.
    wl_shm_callbacks 3 "$E2E_OUT/$label-shm-after.log"
    after=$SHM_CALLBACKS
    ((after < alone)) && alone=$after
    if ((alone < 30)); then
        e2e_fail "$label: the shared-memory client alone got $alone frame callbacks in 3 s"
    elif ((during * 10 >= alone * 9)); then
        e2e_pass "$label: the shared-memory client kept $during of its $alone frame callbacks"
    else
        e2e_fail "$label: the shared-memory client got $during frame callbacks while the program" \
            "ran, $alone alone"
    fi
    if ((E2E_EXIT != 0)); then
        e2e_fail "$label: brindlework-measure exit status $E2E_EXIT (log: $log)"
        return
    fi
    # At the compositor's pace the window takes part in about every repaint: at least half the
    # repaints a second the client alone saw. (The shell repaints more often while two clients
    # keep it busy than for one alone: no upper bound from the client's.)
    local least
    least=$(awk -v alone="$alone" 'BEGIN { printf "%.2f", 0.5 * alone / 3 }')
    if result=$(python3 "$E2E_DIR/check_measure.py" "$json" --path wayland-shm \
        --shown-source presentation --min-shown-rate "$least"); then
        e2e_pass "$label: $result"
    else
        e2e_fail "$label: $result ($json)"
    fi
}

# wl_check_program LABEL: the program on the compositor started last with its protocol log,
# until its frame-rate title has gone out; then its titles and title bar.
wl_check_program() {
    local label=$1 log="$E2E_OUT/$1.log"
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client -- "$program"
    if ! wl_wait_fps_title "$E2E_PROGRAM_PID" "$log"; then
        e2e_fail "$label: no frame-rate title within 30 s (log: $log)"
    fi
    e2e_end "$E2E_PROGRAM_PID"
    wl_check_libdecor "$label" "$log"
    gzip -qf "$log"
}

# cage_check LABEL: the program as cage's client, with its protocol log.
cage_check() {
    local label=$1 log="$E2E_OUT/$1.log"
    wl_new_runtime cage
    USER_ENV=(WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
        WAYLAND_DEBUG=client)
    user_argv cage -- "$program"
    USER_ENV=()
    if ! wl_start_compositor cage "$log" 'wayland-[0-9]*' 30 "${USER_ARGV[@]}"; then
        e2e_fail "$label: cage did not start (log: $log)"
        wl_stop_compositor
        return
    fi
    if ! wl_wait_fps_title "$COMPOSITOR_PID" "$log"; then
        e2e_fail "$label: no frame-rate title within 30 s (log: $log)"
        wl_stop_compositor
        return
    fi
    if grep -qE 'zxdg_toplevel_decoration_v1@[0-9]+\.configure\(1\)' "$log"; then
        e2e_pass "$label: cage answered client-side decorations"
    else
        e2e_skip "$label: cage did not answer client-side; the libdecor switch was not tried"
    fi
    wl_check_grim "$label" "0,0 640x480" "$E2E_OUT/$label-grim.log"
    wl_stop_compositor
    wl_check_libdecor "$label" "$log"
    gzip -qf "$log"
}

# gnome_check LABEL: the program on GNOME Shell, seen, screenshotted and closed through it.
gnome_check() {
    local label=$1 log="$E2E_OUT/$1.log" shot="$E2E_OUT/$1.png" pid rects result start title
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" -- "$program"
    pid=$E2E_PROGRAM_PID
    # The program's window as the shell knows it, by the program's pid.
    local find="global.get_window_actors().map(a => a.meta_window).find(w => w.get_pid() == $pid)"
    start=$(e2e_now_ms)
    title=
    while (($(e2e_now_ms) - start < 30000)) && kill -0 "$pid" 2>/dev/null; do
        title=$(gnome_eval "(() => { const w = $find; return w ? w.get_title() : ''; })()")
        [[ "$title" =~ ^\"Brindlework\ FPS:[1-9][0-9]*\"$ ]] && break
        sleep 0.1
    done
    if [[ "$title" =~ ^\"Brindlework\ FPS:[1-9][0-9]*\"$ ]]; then
        e2e_pass "$label: the shell shows the window titled $title"
    else
        e2e_fail "$label: the shell's title for the window is '$title' (log: $log)"
        e2e_end "$pid"
        return
    fi
    # Client area (the surface's buffer) and the whole window (libdecor's frame), in the stage.
    rects=$(gnome_eval "(() => { const w = $find; const b = w.get_buffer_rect(),
        f = w.get_frame_rect(); return [b.x, b.y, b.width, b.height, f.x, f.y, f.width,
        f.height].join(' '); })()" | tr -d '"')
    local bx by bw bh fx fy fw fh
    read -r bx by bw bh fx fy fw fh <<<"$rects"
    if [[ "${bw}x${bh}" == 640x480 ]]; then
        e2e_pass "$label: client area 640x480 at $bx,$by, window ${fw}x${fh} at $fx,$fy"
    else
        e2e_fail "$label: the client area is ${bw}x${bh} ('$rects')"
    fi
    USER_ENV=(DBUS_SESSION_BUS_ADDRESS="$(cat "$WORK/share/gnome-bus")")
    as_user gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell/Screenshot \
        --method org.gnome.Shell.Screenshot.ScreenshotArea "$fx" "$fy" "$fw" "$fh" false \
        "$WORK/share/$label.png" >>"$log" 2>&1
    USER_ENV=()
    if [[ ! -s "$WORK/share/$label.png" ]]; then
        e2e_fail "$label: the shell took no screenshot (log: $log)"
    else
        cp "$WORK/share/$label.png" "$shot"
        if result=$(E2E_DIR=$E2E_DIR python3 - "$shot" "$E2E_TILE" $((bx - fx)) $((by - fy)) <<'EOF'
import os, subprocess, sys
sys.path.insert(0, os.path.join(os.environ["E2E_DIR"]))
import compare_tiling
shot, tile, dx, dy = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
width, height, rows = compare_tiling.read_png(shot)
if dy < 16:
    print(f"no room for a title bar above the client area ({dy} px)")
    sys.exit(1)
# The title bar: the band above the client area holds the title's text, so more than its
# background colour.
band = {rows[y][x] for y in range(dy) for x in range(dx, min(width, dx + 640))}
crop = shot + ".client.png"
subprocess.run(["convert", shot, "-crop", f"640x480+{dx}+{dy}", "+repage", "png24:" + crop],
               check=True)
r = subprocess.run([sys.executable, os.path.join(os.environ["E2E_DIR"], "compare_tiling.py"),
                    crop, tile, "--scale", "2", "--width", "640", "--height", "480"],
                   capture_output=True, text=True)
if r.returncode != 0:
    print(r.stdout.strip() or r.stderr.strip())
    sys.exit(1)
if len(band) < 3:
    print(f"the {dy} px above the client area hold {len(band)} colours: no title drawn")
    sys.exit(1)
print(f"the client area matches the tiling, under a {dy} px title bar of {len(band)} colours")
EOF
        ); then
            e2e_pass "$label: screenshot: $result ($shot)"
        else
            e2e_fail "$label: screenshot: $result ($shot)"
        fi
    fi
    gnome_eval "(() => { $find.delete(global.get_current_time()); return 1; })()" >/dev/null
    e2e_expect_closed "$label" "$pid" "the shell's close" "$log"
}

# kwin_check LABEL: the program on KWin, closed by KWin.
kwin_check() {
    local label=$1 log="$E2E_OUT/$1.log" pid
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client -- "$program"
    pid=$E2E_PROGRAM_PID
    if ! wl_wait_fps_title "$pid" "$log"; then
        e2e_fail "$label: no frame-rate title within 30 s (log: $log)"
        e2e_end "$pid"
        return
    fi
    if grep -qE 'zxdg_toplevel_decoration_v1@[0-9]+\.configure\(2\)' "$log"; then
        e2e_pass "$label: KWin draws the title bar (server-side decorations)"
    else
        e2e_fail "$label: KWin did not agree to draw the title bar (log: $log)"
    fi
    E2E_EXIT=
    if ! kwin_script close-brindlework "workspace.clientList().forEach(function (c) {
    if (c.pid == $pid) c.closeWindow();
});"; then
        e2e_fail "$label: KWin's scripting interface did not run the close"
    elif e2e_wait_exit "$pid" 10 && ((E2E_EXIT == 0)); then
        e2e_pass "$label: closed by KWin, exit status 0"
    else
        e2e_fail "$label: closed by KWin, exit status ${E2E_EXIT:-none} (log: $log)"
    fi
    e2e_end "$pid"
    wl_check_titles "$label" "$log" --distinct
    gzip -qf "$log"
}

# kwin_check_fractional LABEL: the program on KWin's output at scale 1.5, with its protocol log.
kwin_check_fractional() {
    local label=$1 log="$E2E_OUT/$1.log" pid
    wl_launch "$log" WAYLAND_DISPLAY="$WAYLAND_NAME" WAYLAND_DEBUG=client -- "$program"
    pid=$E2E_PROGRAM_PID
    if ! wl_wait_log "$pid" 'wp_viewport@[0-9]+\.set_destination\(427, 320\)' 30 "$log"; then
        e2e_fail "$label: no 427x320 viewport within 30 s at scale 1.5 (log: $log)"
    elif grep -qE 'set_buffer_scale\([2-9]' "$log"; then
        e2e_fail "$label: a buffer scale above 1 besides the viewport (log: $log)"
    elif ! grep -qE 'wl_shm_pool@[0-9]+\.create_buffer\(new id wl_buffer@[0-9]+, [0-9]+, 640, 480,' "$log"; then
        e2e_fail "$label: the buffers are not 640x480 (log: $log)"
    else
        e2e_pass "$label: at scale 1.5: 640x480 buffers at scale 1 through a 427x320 viewport"
    fi
    e2e_end "$pid"
    gzip -qf "$log"
}

# --- mutter: the compositor's pace ----------------------------------------------------------
if ! command -v mutter >/dev/null || ! command -v dbus-run-session >/dev/null; then
    e2e_skip "mutter: mutter or dbus-run-session is not installed"
elif wl_start_mutter 1; then
    wl_check_pace mutter-pace
    wl_check_program mutter-program
    wl_stop_compositor
else
    e2e_fail "mutter did not start (log: $E2E_OUT/mutter-1.log)"
fi

# --- GNOME Shell: the compositor's pace, the screenshot, the close --------------------------
if ! command -v gnome-shell >/dev/null || ! command -v gdbus >/dev/null ||
    ! command -v unshare >/dev/null; then
    e2e_skip "gnome-shell: gnome-shell, gdbus or unshare is not installed"
elif wl_start_gnome_shell 1; then
    wl_check_pace gnome-pace
    gnome_check gnome
    wl_stop_compositor
else
    e2e_fail "GNOME Shell did not start (log: $E2E_OUT/gnome-shell.log)"
fi

# --- KWin: server-side decorations, no presentation feedback --------------------------------
if ! command -v kwin_wayland >/dev/null || ! command -v dbus-run-session >/dev/null; then
    e2e_skip "kwin: kwin_wayland or dbus-run-session is not installed"
elif wl_start_kwin 1; then
    kwin_check kwin
    wl_check_measure kwin-measure frame-callbacks
    wl_stop_compositor
    if wl_start_kwin 2 --scale 1.5; then
        kwin_check_fractional kwin-scale1.5
    else
        e2e_fail "KWin did not start at scale 1.5 (log: $E2E_OUT/kwin.log)"
    fi
    wl_stop_compositor
else
    e2e_fail "KWin did not start (log: $E2E_OUT/kwin.log)"
fi

# --- cage: client-side decorations answered -------------------------------------------------
if ! command -v cage >/dev/null; then
    e2e_skip "cage: not installed"
else
    cage_check cage
fi

e2e_finish
