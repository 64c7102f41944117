# Cross-compiles for 32-bit ARM Linux (armv7, hard-float: Debian's armhf) and runs the programs
# under qemu-arm; see linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BW_CROSS_TRIPLE arm-linux-gnueabihf)
set(BW_CROSS_EMULATOR qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
