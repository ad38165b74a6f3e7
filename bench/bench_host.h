// The benchmark's host: the plug-in's calls go to the screen writer, and beside it a naive
// writer is counted that positions and colours every character in full.
#pragma once

#include <cstddef>

struct bench_counts {
    std::size_t writer;  // bytes the screen writer sent
    std::size_t naive;   // bytes the naive writer would have sent
    std::size_t floor;   // the fewest bytes, summed frame by frame
    int frames;          // flushes that sent something
};

extern bench_counts bench_count;

// Starts a run towards a terminal of this emulation: AVATAR if avatar, ANSI otherwise.
void bench_start(bool avatar);
// The flush the host makes at the end of the run.
void bench_end();
