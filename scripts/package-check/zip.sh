#!/bin/bash
# Checks a Windows zip in build/package/ as a user gets it: it unpacks to one folder holding the
# programs and README.txt; each .exe is stripped, imports only system DLLs, is linked for a
# randomised base with non-executable data (and high-entropy addresses on win64), and carries
# (read back from the file) an application manifest (the zip's processor, asInvoker, Windows
# 10/11, per-monitor-v2 DPI awareness, the project's version), version information with the
# project's version, company and copyright, and an icon group equal to the tile enlarged; the
# unpacked brindlework.exe passes the Windows end-to-end checks under Wine, and the unpacked
# measuring command prints the version and measures 100 frames.
#
# usage: scripts/package-check/zip.sh [win64|win32]
#                                   (default win64; DISPLAY: the X server for Wine, required;
#                                    BW_WINE_RUN: default scripts/wine-run; WINEPREFIX: default
#                                    build/windows/wineprefix; BW_PACKAGE_DIR: where the zip is,
#                                    default build/package)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

flavour=${1:-win64}
case $flavour in
win64) OBJDUMP=x86_64-w64-mingw32-objdump arch=amd64 ;;
win32) OBJDUMP=i686-w64-mingw32-objdump arch=x86 ;;
*)
    echo "zip: unknown kind '$flavour' (win64 or win32)" >&2
    exit 2
    ;;
esac
check_start "zip-$flavour"
wine_run=${BW_WINE_RUN:-$E2E_ROOT/scripts/wine-run}
export WINEPREFIX=${WINEPREFIX:-$E2E_ROOT/build/windows/wineprefix}
e2e_require unzip "$OBJDUMP" python3 convert || exit 1
if [[ -z "${DISPLAY-}" ]]; then
    echo "zip: DISPLAY is not set" >&2
    exit 1
fi

zip=$(one_package "brindlework-*-$flavour.zip") || exit 1
top=brindlework-$VERSION-$flavour

# --- Contents
expected=$( (printf '%s\n' "$top/README.txt"; printf "$top/%s.exe\n" "${PROGRAMS[@]}") | sort)
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [[ "$listed" == "$expected" ]]; then
    e2e_pass "contents: $(tr '\n' ' ' <<<"$listed")"
else
    e2e_fail "contents: $(tr '\n' ' ' <<<"$listed"), expected $(tr '\n' ' ' <<<"$expected")"
fi
if unzip -q "$zip" -d "$E2E_OUT/unpacked" 2>"$E2E_OUT/unzip.log"; then
    e2e_pass "unpacks"
else
    e2e_fail "unzip failed: $(cat "$E2E_OUT/unzip.log")"
fi
folder=$E2E_OUT/unpacked/$top
readme=$folder/README.txt
if [[ -f "$readme" ]] && grep -q "Brindlework $VERSION" "$readme" && ! grep -q @ "$readme"; then
    e2e_pass "README.txt names version $VERSION"
else
    e2e_fail "README.txt missing, without the version, or with a placeholder left"
fi

# --- Each executable
# System DLLs that every Windows has; the MinGW runtime DLLs are not among them.
SYSTEM_DLLS=" kernel32.dll user32.dll gdi32.dll msvcrt.dll advapi32.dll shell32.dll ole32.dll "
for program in "${PROGRAMS[@]}"; do
    exe=$folder/$program.exe
    if [[ ! -f "$exe" ]]; then
        e2e_fail "$program.exe: not in the zip"
        continue
    fi
    "$OBJDUMP" -p "$exe" >"$E2E_OUT/$program.objdump" 2>&1
    # The type level of the resource tree: offset, three spaces, "Entry: ID: 0x...".
    types=$(sed -nE 's/^[0-9a-f]+   Entry: ID: 0x0*([0-9a-f]+),.*/\1/p' "$E2E_OUT/$program.objdump" |
        while read -r hex; do echo $((16#$hex)); done | tr '\n' ' ')
    missing=()
    for type in 3 14 16 24; do
        [[ " $types" == *" $type "* ]] || missing+=("$type")
    done
    if ((${#missing[@]} == 0)); then
        e2e_pass "$program.exe: resource types $types(icon 3, icon group 14, version 16, manifest 24)"
    else
        e2e_fail "$program.exe: resource types '$types' lack ${missing[*]}"
    fi

    # The program is a windowed one; the measuring command writes to a console.
    want=2
    [[ $program == brindlework-measure ]] && want=3
    subsystem=$(sed -nE 's/^Subsystem\s+0*([0-9a-f]+)\s.*/\1/p' "$E2E_OUT/$program.objdump")
    if [[ "$subsystem" == "$want" ]]; then
        e2e_pass "$program.exe: subsystem $subsystem ($([[ $want == 2 ]] && echo GUI || echo console))"
    else
        e2e_fail "$program.exe: subsystem '$subsystem', not $want"
    fi

    dlls=$(sed -nE 's/^\s*DLL Name: (.*)$/\1/p' "$E2E_OUT/$program.objdump" | tr 'A-Z' 'a-z' |
        sort -u | tr '\n' ' ')
    foreign=()
    for dll in $dlls; do
        [[ "$SYSTEM_DLLS" == *" $dll "* ]] || foreign+=("$dll")
    done
    if [[ -z "$dlls" ]]; then
        e2e_fail "$program.exe: objdump shows no imports"
    elif ((${#foreign[@]})); then
        e2e_fail "$program.exe: imports DLLs that are not the system's: ${foreign[*]}"
    else
        e2e_pass "$program.exe: imports only system DLLs: $dlls"
    fi

    if "$OBJDUMP" -h "$exe" | grep -q ' \.debug_'; then
        e2e_fail "$program.exe: has .debug sections (not stripped)"
    elif "$OBJDUMP" -t "$exe" 2>/dev/null | grep -q '^\[ *[0-9]*\]'; then
        e2e_fail "$program.exe: has a symbol table (not stripped)"
    else
        e2e_pass "$program.exe: stripped"
    fi

    # objdump -p lists the set DllCharacteristics flags by name, one a line, under their value.
    wanted=(DYNAMIC_BASE NX_COMPAT)
    [[ $flavour == win64 ]] && wanted+=(HIGH_ENTROPY_VA)
    lacking=()
    for flag in "${wanted[@]}"; do
        grep -Eq "^[[:space:]]+$flag\$" "$E2E_OUT/$program.objdump" ||
            lacking+=("$flag")
    done
    if ((${#lacking[@]})); then
        e2e_fail "$program.exe: DllCharacteristics lack ${lacking[*]}"
    else
        e2e_pass "$program.exe: DllCharacteristics ${wanted[*]}"
    fi

    if result=$(python3 "$CHECK_DIR/check_exe.py" "$exe" "$VERSION" "$arch"); then
        e2e_pass "$program.exe: $result"
    else
        e2e_fail "$program.exe: $result"
    fi

    ico=$E2E_OUT/$program.ico
    rm -f "$E2E_OUT/$program"-icon-*.png
    if ! python3 "$CHECK_DIR/pe_resources.py" "$exe" icon "$ico" ||
        ! convert "$ico" "$E2E_OUT/$program-icon-%d.png" 2>"$E2E_OUT/$program-icon.log"; then
        e2e_fail "$program.exe: the icon group cannot be read back (log: $E2E_OUT/$program-icon.log)"
    else
        sizes=()
        bad=
        for png in "$E2E_OUT/$program"-icon-*.png; do
            size=$(identify -format %w "$png")
            sizes+=("$size")
            python3 "$E2E_DIR/compare_tiling.py" "$png" "$E2E_TILE" --scale $((size / 16)) \
                --width "$size" --height "$size" >/dev/null || bad+=" $size"
        done
        if [[ -n "$bad" || " ${sizes[*]} " != *" 32 "* || " ${sizes[*]} " != *" 256 "* ]]; then
            e2e_fail "$program.exe: icon sizes ${sizes[*]}; not the tile enlarged:${bad:- none}"
        else
            e2e_pass "$program.exe: icon group ${sizes[*]}, each the tile enlarged"
        fi
    fi
done

# --- Run under Wine
if ! "$wine_run" --boot; then
    e2e_fail "scripts/wine-run could not set up $WINEPREFIX"
    e2e_finish
    exit 1
fi
if BW_WINDOWS_PROGRAM=$folder/brindlework.exe BW_E2E_OUT=$E2E_OUT/e2e-windows \
    "$E2E_DIR/windows.sh" >"$E2E_OUT/e2e-windows.log" 2>&1; then
    e2e_pass "Windows end-to-end checks of the unpacked brindlework.exe:" \
        "$(tail -1 "$E2E_OUT/e2e-windows.log")"
else
    e2e_fail "Windows end-to-end checks of the unpacked brindlework.exe:" \
        "$(grep '^not ok' "$E2E_OUT/e2e-windows.log" | head -5) (log: $E2E_OUT/e2e-windows.log)"
fi

if [[ " ${PROGRAMS[*]} " == *" brindlework-measure "* ]]; then
    measure=$folder/brindlework-measure.exe
    if output=$("$wine_run" "$measure" --version 2>&1) && [[ "$output" == *"$VERSION"* ]]; then
        e2e_pass "brindlework-measure.exe --version: $output"
    else
        e2e_fail "brindlework-measure.exe --version: '$output', expected version $VERSION"
    fi
    json=$E2E_OUT/measure.json
    if "$wine_run" "$measure" --frames 100 --json >"$json" 2>"$E2E_OUT/measure.log" &&
        result=$(python3 "$E2E_DIR/check_measure.py" "$json" --frames 100 \
            --version "$VERSION"); then
        e2e_pass "the unpacked brindlework-measure.exe --frames 100 --json: $result"
    else
        e2e_fail "the unpacked brindlework-measure.exe --frames 100 --json:" \
            "${result:-failed} (log: $E2E_OUT/measure.log)"
    fi
fi

e2e_finish
