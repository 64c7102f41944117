#!/bin/bash
# End-to-end checks of comparing measurements, as a person uses them: two real reports (X11 and
# the memory display) compared, the verdict and warnings read from the command's own table and
# checked against the reports' per-second counts (check_tables.py); a file that is not a report
# refused with exit 2 and one line naming it; the pictures of a run (--plot, .svg and .html) and
# of a comparison parsed as XML and rendered by headless Chromium to PNGs whose pixels show the
# axes and the data (check_plot.py); `--sweep paths` on Xvfb with and without MIT-SHM and under
# headless sway with XWayland lists every path offered with a valid row and names the others;
# `--sweep sizes` names the caches; and the .exe under Wine compares and sweeps through GDI.
#
# usage: scripts/e2e/compare.sh   (DISPLAY: the X server for the Windows runs; BW_BUILD_NATIVE,
#                                  BW_BUILD_WINDOWS, BW_WINE_RUN, WINEPREFIX as for measure.sh;
#                                  logs, reports and pictures go to $BW_BUILD_NATIVE/e2e-compare)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/wayland-lib.sh"

e2e_begin compare native e2e-compare log txt json svg html png
native=$E2E_NATIVE_BUILD/measure/brindlework-measure
exe=$E2E_WINDOWS_BUILD/measure/brindlework-measure.exe
wine_run=$E2E_WINE_RUN
export WINEPREFIX=${WINEPREFIX:-$E2E_WINDOWS_BUILD/wineprefix}
tables=$E2E_DIR/check_tables.py
plot=$E2E_DIR/check_plot.py
unset WAYLAND_DISPLAY BRINDLEWORK_DISPLAY BRINDLEWORK_X11_SHM
stage_display=${DISPLAY-}

e2e_need_built "$native" "$exe"
e2e_need_display " (the Windows runs use it)"
e2e_require Xvfb python3 chromium setsid || exit 1

# c_run LABEL STATUS LIMIT COMMAND...: runs COMMAND (stdout to LABEL.txt, stderr to LABEL.log) and
# expects STATUS within LIMIT seconds. False, after a failure line, otherwise.
c_run() {
    local label=$1 status=$2 limit=$3
    shift 3
    "$@" >"$E2E_OUT/$label.txt" 2>"$E2E_OUT/$label.log" &
    E2E_PROGRAM_PIDS+=("$!")
    e2e_expect_status "$label" "$!" "$status" "$limit"
}

# c_check LABEL CHECKER ARGS...: passes when the checker accepts, with its line.
c_check() {
    local label=$1 result
    shift
    if result=$(python3 "$@"); then
        e2e_pass "$label: $result"
    else
        e2e_fail "$label: $result"
    fi
}

# c_check_refused LABEL FILE COMMAND...: exit status 2 and one line on stderr naming FILE.
c_check_refused() {
    local label=$1 file=$2
    shift 2
    c_run "$label" 2 30 "$@" || return
    local lines first
    lines=$(wc -l <"$E2E_OUT/$label.log")
    first=$(head -n 1 "$E2E_OUT/$label.log")
    first=${first%$'\r'}
    if ((lines == 1)) && [[ "$first" == *"'$file'"* ]]; then
        e2e_pass "$label: exit status 2, '$first'"
    else
        e2e_fail "$label: expected one line naming '$file', got $lines: '$first'"
    fi
}

paths_rows=(--row memory=memory)
short=(--seconds 3 --warmup 0.3)
sweep=(--seconds 2 --warmup 0.3 --rounds 2)

# --- Xvfb with MIT-SHM: two real reports, compared and drawn ----------------------------------
e2e_start_xvfb || exit 1
x11=$E2E_OUT/x11.json memory=$E2E_OUT/memory.json
if c_run x11-run 0 60 "$native" "${short[@]}" "--json=$x11" "--plot=$E2E_OUT/x11.svg" &&
    c_run memory-run 0 60 "$native" "${short[@]}" --display memory "--json=$memory" \
        "--plot=$E2E_OUT/memory.html"; then
    # A report without per-second counts cannot be compared: that is a failure, and the checks
    # that compare or sweep are left out (the pictures and the refusals still run).
    if python3 "$E2E_DIR/check_measure.py" "$x11" --value runs >/dev/null; then
        counts=yes
    else
        counts=
        e2e_fail "compare, sweeps: the report holds no per-second counts to compare ($x11)"
    fi
fi
if [[ -n "${counts-}" ]]; then
    c_run compare 0 30 "$native" compare "$x11" "$memory" &&
        c_check compare "$tables" compare "$E2E_OUT/compare.txt" --reports "$x11" "$memory" \
            --warning "^A and B were measured through different paths \(MIT-SHM (fd|id), memory\)$" \
            --warning "^A and B were measured on different displays \(x11, memory\)$"
    if c_run compare-markdown 0 30 "$native" compare --markdown "$x11" "$x11"; then
        if grep -qE '^\| B \| .* \| no difference beyond the noise \(0\.[0-9]{2}-1\.[0-9]{2}\) \|$' \
            "$E2E_OUT/compare-markdown.txt" && grep -q '^|---|' "$E2E_OUT/compare-markdown.txt"; then
            e2e_pass "compare-markdown: a report against itself: no difference, as a Markdown table"
        else
            e2e_fail "compare-markdown: no Markdown row with 'no difference' ($E2E_OUT/compare-markdown.txt)"
        fi
    fi
    c_run compare-plot 0 30 "$native" compare "--plot=$E2E_OUT/compare.svg" "$x11" "$memory" &&
        c_check compare-plot "$plot" "$E2E_OUT/compare.svg" --png "$E2E_OUT/compare.png" \
            --x-axes 2 --min-axis 380 --text "Frames in each whole second, run after run" \
            --text "frames/s" --text "frame time (µs)" --text "Mean frames/s, 95 % interval"
fi
if [[ -f "$x11" && -f "$memory" ]]; then
    for picture in x11.svg memory.html; do
        c_check "plot-$picture" "$plot" "$E2E_OUT/$picture" --png "$E2E_OUT/$picture.png" \
            --text "time since counting began (s)" --text "frame time (µs)" \
            --text "second of the count (s)" --text "Histogram of frame times" --text p50 \
            --text p95 --text p99 --text "640x480 through" --text "logical CPUs" --text valid
    done

    # Bad input: one line naming the file, exit 2.
    printf 'frame,start_us\n0,0\n' >"$E2E_OUT/not-a-report.json"
    c_check_refused compare-not-json "$E2E_OUT/not-a-report.json" \
        "$native" compare "$E2E_OUT/not-a-report.json" "$x11"
    printf '{"program": "brindlework-measure", "width": 640}\n' >"$E2E_OUT/cut.json"
    c_check_refused compare-cut "$E2E_OUT/cut.json" "$native" compare "$E2E_OUT/cut.json" "$x11"
    c_check_refused compare-missing "$E2E_OUT/missing.json" \
        "$native" compare "$E2E_OUT/missing.json" "$x11"
fi

[[ -n "${counts-}" ]] && c_run sweep-paths-shm 0 300 "$native" --sweep paths "${sweep[@]}" &&
    c_check sweep-paths-shm "$tables" sweep "$E2E_OUT/sweep-paths-shm.txt" --rounds 2 \
        "${paths_rows[@]}" --row "x11 shm-fd=MIT-SHM fd" --row "x11 shm-id=MIT-SHM id" \
        --row "x11 put=XPutImage"
[[ -n "${counts-}" ]] &&
    c_run sweep-sizes 0 300 "$native" --sweep sizes=320x240,640x480,1000x700 "${sweep[@]}" &&
    c_check sweep-sizes "$tables" sweep "$E2E_OUT/sweep-sizes.txt" --rounds 2 --sizes \
        --row "320x240=MIT-SHM.*" --row "640x480=MIT-SHM.*" --row "1000x700=MIT-SHM.*"
e2e_stop_xvfb

# --- Xvfb without MIT-SHM: the shared-memory paths are named as not offered -------------------
e2e_start_xvfb -extension MIT-SHM || exit 1
[[ -n "${counts-}" ]] && c_run sweep-paths-no-shm 0 300 "$native" --sweep paths "${sweep[@]}" &&
    c_check sweep-paths-no-shm "$tables" sweep "$E2E_OUT/sweep-paths-no-shm.txt" --rounds 2 \
        "${paths_rows[@]}" --row "x11 put=XPutImage" --absent "x11 shm-fd" --absent "x11 shm-id"
e2e_stop_xvfb

# --- headless sway: its own Wayland and its XWayland, as an unprivileged user -----------------
if [[ -z "${counts-}" ]]; then
    :
elif (($(id -u) != 0)); then
    e2e_skip "sway: the compositor runs as nobody through setpriv, which needs root"
elif ! e2e_require sway swaymsg setpriv xhost; then
    e2e_fail "sway: the tools are missing"
else
    wl_setup "$native"
    if wl_start_sway 1; then
        sway_xwayland_display
        if [[ "$XWAYLAND_DISPLAY" =~ ^:[0-9]+$ ]]; then
            USER_ENV=(WAYLAND_DISPLAY="$WAYLAND_NAME" DISPLAY="$XWAYLAND_DISPLAY")
            user_argv "$WORK/brindlework-measure" --sweep paths "${sweep[@]}"
            USER_ENV=()
            c_run sweep-paths-sway 0 300 "${USER_ARGV[@]}" &&
                c_check sweep-paths-sway "$tables" sweep "$E2E_OUT/sweep-paths-sway.txt" \
                    --rounds 2 "${paths_rows[@]}" --row "xwayland shm-fd=MIT-SHM fd" \
                    --row "xwayland shm-id=MIT-SHM id" --row "xwayland put=XPutImage" \
                    --row "wayland=wayland-shm"
        else
            e2e_fail "sway: no XWayland display to use ('$XWAYLAND_DISPLAY')"
        fi
        wl_stop_compositor
    else
        e2e_fail "sway did not start"
    fi
fi

# --- the .exe under Wine, on the stage's display ----------------------------------------------
export DISPLAY=$stage_display
if [[ -z "${counts-}" ]]; then
    :
elif "$wine_run" --boot; then
    w1=$E2E_OUT/windows-1.json w2=$E2E_OUT/windows-2.json
    if c_run windows-run-1 0 120 setsid "$wine_run" "$exe" "${short[@]}" "--json=$w1" &&
        c_run windows-run-2 0 120 setsid "$wine_run" "$exe" "${short[@]}" "--json=$w2"; then
        c_run windows-compare 0 60 setsid "$wine_run" "$exe" compare "$w1" "$w2" &&
            c_check windows-compare "$tables" compare "$E2E_OUT/windows-compare.txt" \
                --reports "$w1" "$w2"
    fi
    c_run windows-sweep 0 300 setsid "$wine_run" "$exe" --sweep paths "${sweep[@]}" &&
        c_check windows-sweep "$tables" sweep "$E2E_OUT/windows-sweep.txt" --rounds 2 \
            --row gdi=GDI
else
    e2e_fail "windows: Wine did not start"
fi

e2e_finish
