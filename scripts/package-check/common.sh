# What the package checks share (sourced after scripts/e2e/lib.sh).
#   check_start NAME    sets E2E_NAME, CHECK_DIR (this folder), PACKAGE_DIR (BW_PACKAGE_DIR,
#                       default build/package), E2E_OUT (an empty PACKAGE_DIR/check-NAME),
#                       VERSION (the project's) and PROGRAMS (the shipped commands)
#   shipped_files       the files an install puts below its prefix, one per line
#   one_package PATTERN the one file in PACKAGE_DIR matching PATTERN, or a message and false

CHECK_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

check_start() {
    E2E_NAME=$1
    PACKAGE_DIR=${BW_PACKAGE_DIR:-$E2E_ROOT/build/package}
    E2E_OUT=$PACKAGE_DIR/check-$1
    rm -rf "$E2E_OUT"
    mkdir -p "$E2E_OUT"
    VERSION=$(sed -nE 's/^project\(Brindlework VERSION ([0-9.]+).*/\1/p' "$E2E_ROOT/CMakeLists.txt")
    # The measuring command ships when the source tree has it.
    PROGRAMS=(brindlework)
    [[ -f "$E2E_ROOT/measure/CMakeLists.txt" ]] && PROGRAMS+=(brindlework-measure)
}

shipped_files() {
    local program size
    for program in "${PROGRAMS[@]}"; do
        echo "bin/$program"
        echo "share/man/man1/$program.1.gz"
    done
    echo share/applications/brindlework.desktop
    echo share/metainfo/org.example.brindlework.metainfo.xml
    for size in 16 32 48 64 128 256; do
        echo "share/icons/hicolor/${size}x$size/apps/brindlework.png"
    done
    echo share/doc/brindlework/copyright
    echo share/doc/brindlework/changelog.gz
}

one_package() {
    local found=("$PACKAGE_DIR"/$1)
    if [[ ${#found[@]} -ne 1 || ! -f "${found[0]}" ]]; then
        echo "$E2E_NAME: expected one $1 in $PACKAGE_DIR (scripts/package makes it)" >&2
        return 1
    fi
    echo "${found[0]}"
}
