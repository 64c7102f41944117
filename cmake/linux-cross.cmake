# What the cross-compiling Linux toolchain files share: Debian's cross compiler for
# BW_CROSS_TRIPLE against the target's libraries installed beside the host's (multiarch: the
# libx11-dev:ARCH packages and the rest in /usr/lib/BW_CROSS_TRIPLE), with the programs run under
# BW_CROSS_EMULATOR (qemu-user, which needs no registered binfmt handler). Each toolchain file
# sets CMAKE_SYSTEM_PROCESSOR and those two, then includes this.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${BW_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BW_CROSS_TRIPLE}-g++)
# No sysroot: headers and libraries come from the host's own tree, the libraries from the
# target's multiarch folder, never from the host's x86-64 one.
set(CMAKE_LIBRARY_ARCHITECTURE ${BW_CROSS_TRIPLE})

# pkg-config reads the target's .pc files and the architecture-free ones, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${BW_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(BW_CROSS_PKG_CONFIG ON)

# Test binaries, test discovery and custom commands that run a built program go through qemu. The
# target's C library is installed beside the host's, so its loader runs the program as that
# architecture's Debian would, with no -L sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR ${BW_CROSS_EMULATOR})
