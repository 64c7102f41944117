# The files an install puts below its prefix, one per line (sourced by the package checks).
# The measuring command is among them when the source tree has it (E2E_ROOT: the tree).
shipped_files() {
    local program size
    local programs=(brindlework)
    [[ -f "$E2E_ROOT/measure/CMakeLists.txt" ]] && programs+=(brindlework-measure)
    for program in "${programs[@]}"; do
        echo "bin/$program"
        echo "share/man/man1/$program.1.gz"
    done
    echo share/applications/brindlework.desktop
    for size in 16 32 48 64 128 256; do
        echo "share/icons/hicolor/${size}x$size/apps/brindlework.png"
    done
    echo share/doc/brindlework/copyright
    echo share/doc/brindlework/changelog.gz
}
