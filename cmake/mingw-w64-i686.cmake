# Cross-compiles for 32-bit Windows (x86) with MinGW-w64; see mingw-w64.cmake. These programs are
# also the ones Windows on ARM runs, through its x86 emulation. Under Wine they run on its 32-bit
# side (wine32) in a 64-bit prefix, as 64-bit Windows runs them.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(BW_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
