# Cross-building a static door for x86-64 Linux on musl, the C library of Alpine and of many
# containers, with zig (cmake/zig.cmake). Configure it with -DKESTRUNE_STATIC=ON; it runs on
# this machine as it is, so the end-to-end tests can take it (tests/run.sh --musl).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kestrune_zig_target -target x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
