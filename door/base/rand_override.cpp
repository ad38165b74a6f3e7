// C's srand and rand for a program on a C library that is not glibc: they take the place of the
// C library's own for the whole program and draw glibc's numbers (glibc_random.h). CMake builds
// this file only where the C library is not glibc; on glibc it would replace the very rand that
// the door is meant to match.
#include "door/base/glibc_random.h"

extern "C" void srand(unsigned seed)
{
    glibc_srand(seed);
}

extern "C" int rand()
{
    return glibc_rand();
}
