# Cross-compiles for 32-bit Windows (x86) with MinGW-w64 (the POSIX-threads variant) and runs the
# resulting programs under 32-bit Wine through scripts/wine-run. These programs are also the ones
# Windows on ARM runs, through its x86 emulation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(BW_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${BW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BW_MINGW_TRIPLE}-windres)

# Hardening, as Debian's own builds have it: stack protector (libssp, linked statically with the
# rest), _FORTIFY_SOURCE's checked string functions, and an image Windows may load at a random
# base with its data never executable.
set(BW_MINGW_HARDENING "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${BW_MINGW_HARDENING}")
set(CMAKE_CXX_FLAGS_INIT "${BW_MINGW_HARDENING}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamicbase -Wl,--nxcompat")

set(CMAKE_FIND_ROOT_PATH /usr/${BW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The prefix of its own in the build tree: a 32-bit prefix (WINEARCH=win32) holds no 64-bit
# programs and a 64-bit one is not this build's.
get_filename_component(BW_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${BW_SOURCE_ROOT}/scripts/wine-run;--default-prefix;${CMAKE_BINARY_DIR}/wineprefix;--retry-silent")
