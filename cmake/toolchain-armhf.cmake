# Cross build for 32-bit ARM (Debian's armhf: ARMv7, EABI, hard float), with
# the device's data layout: 32-bit int, long, pointers and time_t (off_t is
# 64-bit in our code, which asks for large files). The libraries come from
# Debian's :armhf packages (multiarch, under /usr/lib/arm-linux-gnueabihf);
# scripts/setup.sh --armhf installs them with the cross compiler and
# qemu-user. Programs built here run on this machine through qemu-arm: CTest's
# tests and the build's own tools. Shipping builds use the device's own
# toolchain; this one checks the code where the device's layout applies.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# GCC notes every call whose arguments an older GCC (before 7.1) passed
# differently on ARM, about a thousand lines that hide the real messages.
# Everything here is built by this one compiler, so no such call crosses
# between the two conventions. (Set, not appended: CMake reads this file more
# than once.)
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# The armhf loader and libraries are installed through multiarch, where the
# host's loader cache finds them, so qemu-arm needs no separate root.
find_program(VALT_QEMU_ARM qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VALT_QEMU_ARM})

# Libraries and packages are searched in the target's multiarch folders (the
# library architecture above); programs (makeconv, readelf) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the target's .pc files, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
