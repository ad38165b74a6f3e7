# Cross-building the door for macOS on Apple silicon with zig (cmake/zig.cmake), which carries
# macOS's headers and libSystem's stubs. Built here, never run here: a Mac sysop builds natively
# with Apple's command line tools and needs no toolchain file.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(kestrune_zig_target -target aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
