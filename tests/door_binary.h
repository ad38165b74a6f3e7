// Which door the end-to-end tests run: this build's own, or the static door that KESTRUNE_DOOR
// names, built by another C library (tests/run.sh --musl), so the same tests prove it.
#pragma once

#include <cstdlib>

inline const char* test_door()
{
    const char* other = std::getenv("KESTRUNE_DOOR");
    return other != nullptr && other[0] != '\0' ? other : KESTRUNE_BINARY;
}

// The door of KESTRUNE_DOOR is static and loads no preloaded library, so the system-log shim
// (syslog_shim.cpp) cannot reach it: the tests of what goes to the system log skip with this.
constexpr const char* test_door_no_shim =
    "KESTRUNE_DOOR is a static door, which loads no preloaded system-log shim (its --log=FILE "
    "lines are read by the empty-root tests)";

inline bool test_door_is_other()
{
    const char* other = std::getenv("KESTRUNE_DOOR");
    return other != nullptr && other[0] != '\0';
}
