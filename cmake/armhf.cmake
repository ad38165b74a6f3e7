# Cross-building for 32-bit ARM with hardware floating point (Raspberry Pi OS's 32-bit
# system, older boards) with Debian's cross compiler and the :armhf libraries that install
# beside the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Named, not searched for: a configure run before the cross compiler was installed finds this
# machine's own strip and caches it, and that strip cannot strip an ARM door, so the package
# would carry it unstripped.
set(CMAKE_STRIP arm-linux-gnueabihf-strip)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
