#!/bin/bash
# Checks the Debian package in build/package/ as a user gets it: its control fields (the version
# of the project, library dependencies found in the binaries), lintian (no errors), its files
# (stripped programs, a valid desktop entry, icons equal to the tile enlarged, manual pages that
# format without warnings), then installs it with dpkg -i, runs the installed commands from PATH
# (the native end-to-end checks against /usr/bin/brindlework, the measuring command on the memory
# display), removes it with dpkg -r and checks that every file it installed is gone.
#
# usage: scripts/package-check/deb.sh     (root, or sudo; DISPLAY is not needed: the end-to-end
#                                          checks start their own servers. BW_PACKAGE_DIR: where
#                                          the package is, default build/package)
#
# It refuses to run when a package named brindlework is installed already: it would replace and
# then remove it. One run at a time holds /tmp/brindlework-package-check.lock from dpkg -i to
# dpkg -r; each dpkg call also takes /tmp/apt.lock, the lock other package installs on a shared
# machine take around apt-get and dpkg.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

check_start deb
e2e_require dpkg dpkg-deb lintian desktop-file-validate man file python3 flock || exit 1

SUDO=
[[ $(id -u) -ne 0 ]] && SUDO=sudo
dpkg_locked() { $SUDO flock /tmp/apt.lock dpkg "$@"; }

# dpkg_excluded PATH: true when dpkg's configuration leaves PATH out of every install (slim
# container images drop manual pages and /usr/share/doc so); the last matching pattern decides.
dpkg_excluded() {
    local kind pattern verdict=no
    while read -r kind pattern; do
        # shellcheck disable=SC2053 # the pattern is a glob on purpose
        [[ $1 == $pattern ]] || continue
        [[ $kind == path-exclude ]] && verdict=yes || verdict=no
    done < <(cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null |
        sed -nE 's/^(--)?(path-(exclude|include))[ =]+(.*)$/\2 \4/p')
    [[ $verdict == yes ]]
}

# The package for this machine; debs.sh checks the others' fields and files without installing.
deb=$(one_package "brindlework_*_$(dpkg --print-architecture).deb") || exit 1

# --- Control fields
field() { dpkg-deb -f "$deb" "$1"; }
if [[ "$(field Version)" == "$VERSION" && "$(field Package)" == brindlework ]]; then
    e2e_pass "package brindlework, version $VERSION (the project's)"
else
    e2e_fail "package '$(field Package)' version '$(field Version)', expected brindlework $VERSION"
fi
depends=$(field Depends)
# libc6 comes only from dpkg-shlibdeps reading the binaries; libx11-6 only from the X11 backend.
if [[ "$depends" =~ (^|, )libc6\ \(\>=\ [0-9.]+\) && "$depends" =~ (^|, )libx11-6 ]]; then
    e2e_pass "dependencies from the binaries: $depends"
else
    e2e_fail "Depends '$depends' lacks the versioned libc6 and libx11-6 that shlibdeps finds"
fi

# --- lintian: errors fail, warnings are listed
lintian --no-tag-display-limit "$deb" >"$E2E_OUT/lintian.log" 2>&1
lintian_status=$?
errors=$(grep -c '^E: ' "$E2E_OUT/lintian.log")
warnings=$(grep -c '^W: ' "$E2E_OUT/lintian.log")
if ((lintian_status > 1)); then
    # 0: no errors, 1: errors found, more: lintian itself failed.
    e2e_fail "lintian did not run (status $lintian_status): $(tail -3 "$E2E_OUT/lintian.log")"
elif ((errors > 0)); then
    e2e_fail "lintian: $errors errors: $(grep '^E: ' "$E2E_OUT/lintian.log" | tr '\n' ' ')"
else
    e2e_pass "lintian: no errors, $warnings warnings"
    grep '^W: ' "$E2E_OUT/lintian.log" | sed 's/^/    lintian /'
fi

# --- The files, unpacked
tree=$E2E_OUT/tree
dpkg-deb -x "$deb" "$tree"
mapfile -t expected < <(shipped_files | sed 's|^|usr/|')
missing=()
for path in "${expected[@]}"; do
    [[ -f "$tree/$path" ]] || missing+=("$path")
done
extra=$(cd "$tree" && find . -type f | sed 's|^\./||' | sort |
    comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
if ((${#missing[@]})) || [[ -n "$extra" ]]; then
    e2e_fail "files: missing ${missing[*]:-none}; not expected: ${extra:-none}"
else
    e2e_pass "files: ${#expected[@]}, each where expected"
fi

for program in "${PROGRAMS[@]}"; do
    kind=$(file -b "$tree/usr/bin/$program")
    if [[ "$kind" == ELF*", stripped" ]]; then
        e2e_pass "$program: stripped"
    else
        e2e_fail "$program: not a stripped ELF file: $kind"
    fi
done

if output=$(desktop-file-validate "$tree/usr/share/applications/brindlework.desktop" 2>&1) &&
    [[ -z "$output" ]]; then
    e2e_pass "brindlework.desktop: valid"
else
    e2e_fail "brindlework.desktop: $output"
fi

for size in 16 32 48 64 128 256; do
    icon=$tree/usr/share/icons/hicolor/${size}x$size/apps/brindlework.png
    if result=$(python3 "$E2E_DIR/compare_tiling.py" "$icon" "$E2E_TILE" --scale $((size / 16)) \
        --width "$size" --height "$size"); then
        e2e_pass "icon ${size}x$size: the tile enlarged $((size / 16)) times"
    else
        e2e_fail "icon ${size}x$size: $result"
    fi
done

# The committed icons are what their generator makes now.
mkdir -p "$E2E_OUT/icons"
stale=()
if python3 "$E2E_ROOT/packaging/icons/make_icons.py" "$E2E_OUT/icons"; then
    for made in "$E2E_OUT/icons"/*; do
        cmp -s "$made" "$E2E_ROOT/packaging/icons/$(basename "$made")" || stale+=("$(basename "$made")")
    done
fi
if [[ -z "$(ls -A "$E2E_OUT/icons")" ]]; then
    e2e_fail "packaging/icons/make_icons.py wrote nothing"
elif ((${#stale[@]})); then
    e2e_fail "committed icons differ from what make_icons.py makes: ${stale[*]}"
else
    e2e_pass "committed icons are what make_icons.py makes"
fi

for program in "${PROGRAMS[@]}"; do
    page=$tree/usr/share/man/man1/$program.1.gz
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$E2E_OUT/man-$program.log")
    if [[ -s "$E2E_OUT/man-$program.log" ]]; then
        e2e_fail "$program.1: man warns: $(head -3 "$E2E_OUT/man-$program.log")"
    elif [[ ! "$text" =~ NAME[[:space:]]+$program\ -\  || "$text" == *@* ]]; then
        e2e_fail "$program.1: no NAME line for $program, or a placeholder left: $(head -5 <<<"$text")"
    else
        e2e_pass "$program.1: formats without warnings"
    fi
done

# --- Installed
exec 9>/tmp/brindlework-package-check.lock
flock 9
if dpkg-query -W -f '${Status}' brindlework 2>/dev/null | grep -q ' installed$'; then
    e2e_fail "brindlework is installed already; remove it first (dpkg -r brindlework)"
    e2e_finish
    exit 1
fi
installed=
remove_package() {
    [[ -n "$installed" ]] && dpkg_locked -r brindlework >>"$E2E_OUT/dpkg.log" 2>&1
    installed=
}
trap 'remove_package; e2e_cleanup' EXIT

if dpkg_locked -i "$deb" >"$E2E_OUT/dpkg.log" 2>&1; then
    installed=1
    e2e_pass "dpkg -i installs it"
else
    e2e_fail "dpkg -i failed: $(tail -3 "$E2E_OUT/dpkg.log")"
    e2e_finish
    exit 1
fi
dpkg-query -L brindlework >"$E2E_OUT/files.txt"
# The files the package put there (dpkg -L lists the folders too, which others may share).
mapfile -t installed_files < <(while read -r path; do
    [[ -f "$path" && ! -L "$path" ]] && echo "$path"
done <"$E2E_OUT/files.txt")

absent=()
excluded=()
for path in "${expected[@]}"; do
    if dpkg_excluded "/$path"; then
        excluded+=("/$path")
    elif [[ ! -f "/$path" ]]; then
        absent+=("/$path")
    fi
done
if ((${#absent[@]})); then
    e2e_fail "installed, but not there: ${absent[*]}"
else
    e2e_pass "every shipped file is installed${excluded:+ (but ${#excluded[@]} that dpkg is set to leave out)}"
fi

for program in "${PROGRAMS[@]}"; do
    found=$(command -v "$program")
    if [[ "$found" == /usr/bin/$program ]]; then
        e2e_pass "$program: on PATH as $found"
    else
        e2e_fail "$program: PATH finds '${found}', not /usr/bin/$program"
    fi
done
if dpkg_excluded /usr/share/man/man1/brindlework.1.gz; then
    e2e_skip "man brindlework: dpkg is set to leave manual pages out"
elif [[ "$(man -w brindlework 2>/dev/null)" == /usr/share/man/man1/brindlework.1.gz ]]; then
    e2e_pass "man brindlework finds the installed page"
else
    e2e_fail "man -w brindlework: '$(man -w brindlework 2>&1)'"
fi

if [[ " ${PROGRAMS[*]} " == *" brindlework-measure "* ]]; then
    if output=$(brindlework-measure --version 2>&1) && [[ "$output" == *"$VERSION"* ]]; then
        e2e_pass "brindlework-measure --version: $output"
    else
        e2e_fail "brindlework-measure --version: '$output', expected version $VERSION"
    fi
    json=$E2E_OUT/measure.json
    if (cd / && env -u DISPLAY brindlework-measure --display memory --frames 100 --json \
        >"$json" 2>"$E2E_OUT/measure.log") &&
        result=$(python3 "$E2E_DIR/check_measure.py" "$json" --frames 100 \
            --version "$VERSION"); then
        e2e_pass "brindlework-measure --display memory --frames 100 --json from PATH: $result"
    else
        e2e_fail "brindlework-measure --display memory --frames 100 --json from PATH:" \
            "${result:-failed} (log: $E2E_OUT/measure.log)"
    fi
fi

# The installed program through the same end-to-end checks as the built one.
if BW_NATIVE_PROGRAM=/usr/bin/brindlework BW_E2E_OUT=$E2E_OUT/e2e-native \
    "$E2E_DIR/native.sh" >"$E2E_OUT/e2e-native.log" 2>&1; then
    e2e_pass "native end-to-end checks of /usr/bin/brindlework: $(tail -1 "$E2E_OUT/e2e-native.log")"
else
    e2e_fail "native end-to-end checks of /usr/bin/brindlework:" \
        "$(grep '^not ok' "$E2E_OUT/e2e-native.log" | head -5) (log: $E2E_OUT/e2e-native.log)"
fi

# --- Removed
if dpkg_locked -r brindlework >>"$E2E_OUT/dpkg.log" 2>&1; then
    installed=
    e2e_pass "dpkg -r removes it"
else
    e2e_fail "dpkg -r failed: $(tail -3 "$E2E_OUT/dpkg.log")"
fi
left=()
for path in "${installed_files[@]}" /usr/share/doc/brindlework; do
    [[ -e "$path" ]] && left+=("$path")
done
status=$(dpkg-query -W -f '${Status}' brindlework 2>/dev/null)
if ((${#installed_files[@]} == 0)); then
    e2e_fail "dpkg -L listed no files"
elif ((${#left[@]})); then
    e2e_fail "after dpkg -r these remain: ${left[*]}"
elif [[ "$status" == *" installed" || "$status" == *config-files ]]; then
    e2e_fail "after dpkg -r dpkg still has it as '$status'"
else
    e2e_pass "after dpkg -r none of its ${#installed_files[@]} files is left"
fi

e2e_finish
