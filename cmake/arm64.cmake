# Cross-building for 64-bit ARM (Raspberry Pi 3 and later on a 64-bit system) with Debian's
# cross compiler and the :arm64 libraries that install beside the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# Named, not searched for: a configure run before the cross compiler was installed finds this
# machine's own strip and caches it, and that strip cannot strip an ARM door, so the package
# would carry it unstripped.
set(CMAKE_STRIP aarch64-linux-gnu-strip)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
