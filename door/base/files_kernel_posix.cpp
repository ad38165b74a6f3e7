// Telling the kernel's own filesystems, on a Unix with no common call for it: POSIX's
// fstatvfs() names no filesystem, so none is told, and a file there opens as any other.
#include "door/base/files_posix.h"

bool files_kernel_made(int)
{
    return false;
}
