# What the MinGW-w64 toolchain files share (the POSIX-threads variant, so std::thread and
# std::mutex exist); each sets CMAKE_SYSTEM_PROCESSOR and BW_MINGW_TRIPLE, then includes this.
# The resulting programs run under Wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${BW_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BW_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${BW_MINGW_TRIPLE}-windres)

# Hardening, as Debian's own builds have it: stack protector (libssp, linked statically with the
# rest), _FORTIFY_SOURCE's checked string functions, and an image Windows may load at a random
# base, with its data never executable; 64-bit images anywhere in the 64-bit address space.
set(BW_MINGW_HARDENING "-fstack-protector-strong -D_FORTIFY_SOURCE=2")
set(CMAKE_C_FLAGS_INIT "${BW_MINGW_HARDENING}")
set(CMAKE_CXX_FLAGS_INIT "${BW_MINGW_HARDENING}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,--dynamicbase -Wl,--nxcompat")
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--high-entropy-va")
endif()

# Libraries and headers come from the MinGW sysroot only; build tools come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${BW_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test binaries, test discovery and custom commands that run a built .exe go through Wine. The
# default prefix lives in the build tree so a build never touches the user's ~/.wine; WINEPREFIX
# in the environment overrides it.
get_filename_component(BW_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${BW_SOURCE_ROOT}/scripts/wine-run;--default-prefix;${CMAKE_BINARY_DIR}/wineprefix;--retry-silent")
