# Cross-building for 32-bit ARM with hardware floating point (Raspberry Pi OS's 32-bit
# system, older boards) with Debian's cross compiler and the :armhf libraries that install
# beside the machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
