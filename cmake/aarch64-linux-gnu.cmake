# Cross-compiles for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain against the arm64
# libraries of the host (multiarch: libx11-dev:arm64 and the rest in /usr/lib/aarch64-linux-gnu),
# and runs the resulting programs under qemu-user, which needs no registered binfmt handler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(BW_AARCH64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${BW_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BW_AARCH64_TRIPLE}-g++)
# No sysroot: headers and libraries come from the host's own tree, the libraries from its arm64
# multiarch folder (/usr/lib/aarch64-linux-gnu), never from the host's x86-64 one.
set(CMAKE_LIBRARY_ARCHITECTURE ${BW_AARCH64_TRIPLE})

# pkg-config reads the arm64 .pc files and the architecture-free ones, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${BW_AARCH64_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(BW_CROSS_PKG_CONFIG ON)

# Test binaries, test discovery and custom commands that run a built program go through qemu. The
# arm64 C library (libc6:arm64) is installed beside the host's, so its loader runs the program as
# an arm64 Debian would, with no -L sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
