#!/bin/bash
# Checks `cmake --install` of the package-native build (scripts/package deb makes it) as CMake
# users use it: with --prefix alone, and with DESTDIR and another prefix; each time every file
# lands where the GNU folders put it below the prefix, and nothing lands anywhere else.
#
# usage: scripts/package-check/install.sh   (BW_PACKAGE_DIR: where logs go, default build/package)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

check_start install
build=$E2E_ROOT/build/package-native
if [[ ! -f "$build/cmake_install.cmake" ]]; then
    echo "install: no build in $build (scripts/package deb makes it)" >&2
    exit 1
fi
expected=$(shipped_files | sort)

# check_tree LABEL DIR BELOW: the files in DIR are exactly the shipped ones, in DIR/BELOW.
check_tree() {
    local label=$1 dir=$2 below=$3 found want
    found=$(cd "$dir" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
    want=$(sed "s|^|${below:+$below/}|" <<<"$expected")
    if [[ "$found" == "$want" ]]; then
        e2e_pass "$label: $(wc -l <<<"$found") files, each where expected"
    else
        e2e_fail "$label: differs from the shipped files:" \
            "$(diff <(echo "$want") <(echo "$found") | grep '^[<>]' | head -5 | tr '\n' ' ')"
    fi
}

direct=$E2E_OUT/direct
if cmake --install "$build" --prefix "$direct" >"$E2E_OUT/direct.log" 2>&1; then
    check_tree "--prefix $direct" "$direct" ""
else
    e2e_fail "cmake --install --prefix failed: $(tail -3 "$E2E_OUT/direct.log")"
fi
stage=$E2E_OUT/stage
if DESTDIR=$stage cmake --install "$build" --prefix /opt/brindlework >"$E2E_OUT/stage.log" 2>&1
then
    check_tree "DESTDIR=$stage --prefix /opt/brindlework" "$stage" opt/brindlework
else
    e2e_fail "DESTDIR=... cmake --install failed: $(tail -3 "$E2E_OUT/stage.log")"
fi

e2e_finish
