# Cross-compiles for 32-bit ARM Linux (armv7, hard-float) with Debian's arm-linux-gnueabihf
# toolchain against the armhf libraries of the host (multiarch: libx11-dev:armhf and the rest in
# /usr/lib/arm-linux-gnueabihf), and runs the resulting programs under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(BW_ARMHF_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${BW_ARMHF_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BW_ARMHF_TRIPLE}-g++)
# As for arm64: the host's headers, and libraries from the armhf multiarch folder only.
set(CMAKE_LIBRARY_ARCHITECTURE ${BW_ARMHF_TRIPLE})

# pkg-config reads the armhf .pc files and the architecture-free ones, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${BW_ARMHF_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(BW_CROSS_PKG_CONFIG ON)

# libc6:armhf is installed beside the host's, so its loader runs the program with no -L sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
