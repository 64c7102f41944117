#!/bin/bash
# Checks the host's Debian package in a clean Debian root, installed as a user installs it with
# `apt-get install --no-install-recommends`: its dependencies bring a libdecor plugin, and the
# program run from that root on a headless weston (no xdg-decoration, so the client draws its
# own title bar) shows a title bar above its 640-column client area in a screenshot of the
# compositor's output (title_bar.py). The same program with libdecor's plugins hidden from it
# shows none, which proves that the screenshot check tells the two apart.
# The root is made by mmdebstrap for this machine's Debian release and removed afterwards; weston
# runs on the host with its socket inside the root, and weston-screenshooter (allowed by
# weston's --debug) takes the screenshots.
#
# usage: scripts/package-check/clean-root.sh   (root; BW_PACKAGE_DIR: where the package is,
#                                               default build/package)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

check_start clean-root
e2e_require mmdebstrap chroot weston weston-screenshooter python3 identify convert || exit 1
if [[ $(id -u) -ne 0 ]]; then
    echo "clean-root: run as root (mmdebstrap and chroot)" >&2
    exit 1
fi
deb=$(one_package "brindlework_*_$(dpkg --print-architecture).deb") || exit 1

root=$E2E_OUT/root
weston_pid=
cleanup_root() {
    [[ -n "$weston_pid" ]] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
    rm -rf "$root"
    e2e_cleanup
}
trap cleanup_root EXIT

. /etc/os-release
# No mirror named: mmdebstrap takes Debian's default one; stdin closed, so it reads no list there.
if mmdebstrap --variant=apt --mode=root "$VERSION_CODENAME" "$root" </dev/null \
    >"$E2E_OUT/mmdebstrap.log" 2>&1; then
    e2e_pass "a clean $VERSION_CODENAME root"
else
    e2e_fail "mmdebstrap failed: $(tail -3 "$E2E_OUT/mmdebstrap.log")"
    e2e_finish
    exit 1
fi
cp "$deb" "$root/tmp/"
if chroot "$root" env DEBIAN_FRONTEND=noninteractive sh -c \
    "apt-get update && apt-get install -y --no-install-recommends /tmp/$(basename "$deb")" \
    </dev/null >"$E2E_OUT/apt.log" 2>&1; then
    e2e_pass "apt-get install --no-install-recommends $(basename "$deb")"
else
    e2e_fail "apt-get install failed: $(tail -3 "$E2E_OUT/apt.log")"
    e2e_finish
    exit 1
fi
plugins=$(chroot "$root" dpkg-query -W -f '${Package} ${Status}\n' 'libdecor-0-plugin-*' 2>/dev/null |
    awk '/ installed$/ {print $1}' | paste -sd ' ')
if [[ -n "$plugins" ]]; then
    e2e_pass "the install brought a libdecor plugin: $plugins"
else
    e2e_fail "no libdecor plugin installed with the package"
fi

runtime=$root/run/bw-weston
mkdir -p "$runtime"
chmod 0700 "$runtime"
# No panel: weston places a new window anywhere on the output, and its panel, drawn on top,
# would then hide part of the title bar.
printf '[shell]\npanel-position=none\n' >"$E2E_OUT/weston.ini"
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --use-pixman --socket=bw-weston \
    --idle-time=0 --debug --width=800 --height=600 --config="$E2E_OUT/weston.ini" \
    >"$E2E_OUT/weston.log" 2>&1 &
weston_pid=$!
start=$(e2e_now_ms)
while [[ ! -S "$runtime/bw-weston" ]] && (($(e2e_now_ms) - start < 20000)); do
    sleep 0.05
done
if [[ ! -S "$runtime/bw-weston" ]]; then
    e2e_fail "weston did not start (log: $E2E_OUT/weston.log)"
    e2e_finish
    exit 1
fi

# shoot LABEL [ENV...]: runs the installed program in the root until its title shows a frame
# rate, takes a screenshot of the output into $E2E_OUT/LABEL.png and ends the program.
shoot() {
    local label=$1 log=$E2E_OUT/$1.log pid start
    shift
    chroot "$root" env XDG_RUNTIME_DIR=/run/bw-weston WAYLAND_DISPLAY=bw-weston \
        WAYLAND_DEBUG=client "$@" brindlework </dev/null >"$log" 2>&1 &
    pid=$!
    start=$(e2e_now_ms)
    while (($(e2e_now_ms) - start < 20000)) && kill -0 "$pid" 2>/dev/null; do
        grep -qE 'set_title\("Brindlework FPS:[1-9][0-9]*"\)' "$log" && break
        sleep 0.1
    done
    rm -rf "$E2E_OUT/shot"
    mkdir -p "$E2E_OUT/shot"
    (cd "$E2E_OUT/shot" && XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=bw-weston \
        weston-screenshooter) >>"$E2E_OUT/screenshooter.log" 2>&1
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    mv "$E2E_OUT"/shot/*.png "$E2E_OUT/$label.png" 2>/dev/null
    gzip -qf "$log"
    [[ -f "$E2E_OUT/$label.png" ]]
}

if shoot installed; then
    if result=$(python3 "$CHECK_DIR/title_bar.py" "$E2E_OUT/installed.png" 640); then
        e2e_pass "installed: $result ($E2E_OUT/installed.png)"
    else
        e2e_fail "installed: $result"
    fi
else
    e2e_fail "installed: no screenshot (log: $E2E_OUT/installed.log.gz)"
fi
if shoot no-plugin LIBDECOR_PLUGIN_DIR=/nonexistent; then
    if result=$(python3 "$CHECK_DIR/title_bar.py" "$E2E_OUT/no-plugin.png" 640); then
        e2e_fail "no plugin: the check still finds a title bar: $result"
    else
        e2e_pass "no plugin: no title bar, as the check should see it"
    fi
else
    e2e_fail "no plugin: no screenshot (log: $E2E_OUT/no-plugin.log.gz)"
fi

e2e_finish
