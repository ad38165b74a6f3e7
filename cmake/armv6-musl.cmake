# Cross-building the static armhf door for every 32-bit ARM board with hardware floating point,
# the Raspberry Pi Zero and 1 (ARMv6, ARM1176JZF-S) among them, with zig's musl
# (cmake/zig.cmake). Debian's armhf C library is ARMv7 code, which stops on an ARMv6 CPU at its
# first ARMv7 instruction; ARMv6 code runs on ARMv7 and ARMv8 boards alike. Configure it with
# -DKESTRUNE_STATIC=ON; the .deb for armhf stays Debian's (cmake/armhf.cmake).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(kestrune_zig_target -target arm-linux-musleabihf -mcpu=arm1176jzf_s)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
