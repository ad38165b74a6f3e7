// glibc's rand and srand as the door's own functions. The plug-in calls C's std::srand and
// std::rand; where the C library is not glibc (Windows, musl, macOS, the BSDs) rand_override.cpp
// makes those calls land here, so a sysop's notes come up from one seed as they do on Debian.
#pragma once

void glibc_srand(unsigned seed);
int glibc_rand();  // 0 to 2^31 - 1, whatever the C library's RAND_MAX
