// The door's copy of glibc's generator, which every build on another C library draws through:
// its draws are glibc's own, so a note picked from one seed is the same note everywhere.
#include "door/base/glibc_random.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GlibcRandom, DrawsWhatGlibcsRandDraws)
{
    // glibc's first draws for seed 1, as its manual's callers see them: checked on any C library.
    glibc_srand(1);
    EXPECT_EQ(glibc_rand(), 1804289383);
    EXPECT_EQ(glibc_rand(), 846930886);
#ifndef __GLIBC__
    GTEST_SKIP() << "this C library is not glibc: only the known first draws are compared";
#else
    // The seeds the door takes (the clock's low 16 bits), 0 among them, which glibc takes as 1,
    // and seeds past them; far enough into each sequence that the ring has turned many times.
    const unsigned seeds[] = {0, 1, 2, 42, 0x7FFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u,
                              0xFFFFFFFFu};
    for (unsigned seed : seeds) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        glibc_srand(seed);
        int draw = 0;
        for (; draw < 5000; ++draw) {
            int expected = std::rand();
            if (glibc_rand() != expected) {
                ADD_FAILURE() << "draw " << draw << " differs from " << expected;
                break;
            }
        }
    }
#endif
}

}  // namespace
