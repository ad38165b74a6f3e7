// The factor the tests' time bounds take on a machine that runs the door slower than the one
// they were set on: cross-built tests run under qemu-user, which translates every instruction
// (five to seven times slower on two busy cores). A bound on how long the door may take
// scales; a bound on how long it must wait (a pause, the idle limit) never does.
#pragma once

#ifndef KESTRUNE_TEST_TIME_FACTOR
#define KESTRUNE_TEST_TIME_FACTOR 1
#endif

constexpr int test_time_factor = KESTRUNE_TEST_TIME_FACTOR;
// Under an emulator the address space is the emulator's, so no limit on it bounds the door.
constexpr bool test_emulated = test_time_factor > 1;
