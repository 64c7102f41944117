#!/bin/bash
# Checks each Debian package in build/package/ (amd64, arm64, armhf) without installing it: the
# Architecture field names the architecture of the file name and of the programs inside (read by
# `file` from their ELF headers); lintian finds neither errors nor warnings; hardening-check finds
# every hardening feature in each program (stack protector, _FORTIFY_SOURCE, RELRO, immediate
# binding, PIE; stack clash protection where it can tell); the package depends on a libdecor
# plugin, so the title bar that shows the frame rate is drawn on compositors that leave
# decorations to the client; the AppStream metainfo passes `appstreamcli validate` and names the
# package's version as its newest release.
#
# usage: scripts/package-check/debs.sh   (BW_PACKAGE_DIR: where the packages are, default
#                                         build/package)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"

check_start debs
e2e_require dpkg-deb lintian hardening-check appstreamcli file || exit 1

# What `file` says of an ELF program of each Debian architecture.
declare -A MACHINE=([amd64]="x86-64" [arm64]="ARM aarch64" [armhf]="ARM, EABI5")
metainfo=usr/share/metainfo/org.example.brindlework.metainfo.xml

found=0
for deb in "$PACKAGE_DIR"/brindlework_*.deb; do
    [[ -f "$deb" ]] || continue
    found=$((found + 1))
    name=$(basename "$deb")
    arch=${name##*_}
    arch=${arch%.deb}
    field=$(dpkg-deb -f "$deb" Architecture)
    tree=$E2E_OUT/$arch
    dpkg-deb -x "$deb" "$tree"

    kinds=()
    for program in "${PROGRAMS[@]}"; do
        kinds+=("$(file -b "$tree/usr/bin/$program")")
    done
    wrong=()
    for kind in "${kinds[@]}"; do
        [[ -n "${MACHINE[$arch]-}" && "$kind" == *"${MACHINE[$arch]}"* ]] || wrong+=("$kind")
    done
    if [[ "$field" != "$arch" ]]; then
        e2e_fail "$name: Architecture '$field'"
    elif ((${#wrong[@]})); then
        e2e_fail "$name: programs not for $arch: ${wrong[*]}"
    else
        e2e_pass "$name: Architecture $field, programs ${MACHINE[$arch]}"
    fi

    lintian --no-tag-display-limit "$deb" >"$E2E_OUT/lintian-$arch.log" 2>&1
    lintian_status=$?
    tags=$(grep -E '^[EW]: ' "$E2E_OUT/lintian-$arch.log")
    if ((lintian_status > 1)); then
        e2e_fail "$name: lintian did not run (status $lintian_status): $(tail -3 "$E2E_OUT/lintian-$arch.log")"
    elif [[ -n "$tags" ]]; then
        e2e_fail "$name: lintian: $(tr '\n' ' ' <<<"$tags")"
    else
        e2e_pass "$name: lintian finds no errors or warnings"
    fi

    for program in "${PROGRAMS[@]}"; do
        # Exit status 0 only when every feature is found; the lines say which are. Control-flow
        # integrity (an x86 CET note) is not asked for: Debian 12's C start files lack the note,
        # so no program linked with them can have it.
        if report=$(hardening-check --nocfprotection "$tree/usr/bin/$program" 2>&1); then
            e2e_pass "$name: $program: hardening-check finds every feature"
        else
            e2e_fail "$name: $program: hardening-check:" \
                "$(grep -v ': yes' <<<"$report" | tail -n +2 | tr -s ' \n' ' ')"
        fi
    done

    depends=$(dpkg-deb -f "$deb" Depends)
    if [[ "$depends" =~ (^|, )libdecor-0-plugin-1-cairo\ \|\ libdecor-0-plugin-1-gtk(,|$) ]]; then
        e2e_pass "$name: depends on a libdecor plugin"
    else
        e2e_fail "$name: Depends '$depends' names no libdecor plugin"
    fi

    if appstreamcli validate --no-net --pedantic "$tree/$metainfo" >"$E2E_OUT/appstream-$arch.log" 2>&1 &&
        ! grep -Eq '^[EWIP]: ' "$E2E_OUT/appstream-$arch.log"; then
        release=$(grep -o '<release version="[^"]*"' "$tree/$metainfo" | head -1 | cut -d'"' -f2)
        if [[ "$release" == "$VERSION" ]]; then
            e2e_pass "$name: metainfo valid, newest release $release"
        else
            e2e_fail "$name: metainfo's newest release '$release', not version $VERSION"
        fi
    else
        e2e_fail "$name: appstreamcli validate: $(tr '\n' ' ' <"$E2E_OUT/appstream-$arch.log")"
    fi
done
if ((found != 3)); then
    e2e_fail "expected the amd64, arm64 and armhf packages, found $found (scripts/package makes them)"
fi

e2e_finish
