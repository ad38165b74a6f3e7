// Whether the door under test was built with the calls every Unix has alone
// (KESTRUNE_POSIX_FLOOR), and the reasons a test that needs more than those skips.
#pragma once

#ifdef KESTRUNE_TEST_POSIX_FLOOR
constexpr bool test_posix_floor = true;
#else
constexpr bool test_posix_floor = false;
#endif

constexpr const char* test_floor_no_pipe_look =
    "built with KESTRUNE_POSIX_FLOOR: no call every Unix has looks into a pipe without taking";
constexpr const char* test_floor_no_unsent =
    "built with KESTRUNE_POSIX_FLOOR: no call every Unix has tells a TCP socket's unsent bytes";
constexpr const char* test_floor_no_kernel_fs =
    "built with KESTRUNE_POSIX_FLOOR: no call every Unix has tells /proc and /sys apart";
