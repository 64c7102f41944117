# Cross-compiles for 64-bit ARM Linux and runs the programs under qemu-aarch64; see
# linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BW_CROSS_TRIPLE aarch64-linux-gnu)
set(BW_CROSS_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
