// Telling the kernel's own filesystems on Linux, by the magic number fstatfs() gives.
#include "door/base/files_posix.h"

#include <sys/statfs.h>

namespace {

// The kernel's own filesystems, mounted on /proc and /sys: their files look regular, but the
// kernel makes their bytes as they are read, and some wait for ever for the next ones
// (/proc/kmsg, tracing's trace_pipe) where nothing, not even a caller's hang-up, can end the
// read. No notes or drop file belongs there, so they are refused by filesystem rather than
// read with a bound: a path can reach them by any link or mount, a filesystem cannot hide.
constexpr unsigned long files_kernel_magic[] = {
    0x9fa0,      // procfs
    0x62656572,  // sysfs
    0x64626720,  // debugfs, on /sys/kernel/debug
    0x74726163,  // tracefs, on /sys/kernel/tracing
};

}  // namespace

bool files_kernel_made(int fd)
{
    struct statfs info {};
    if (fstatfs(fd, &info) != 0)
        return false;
    for (unsigned long magic : files_kernel_magic)
        if (static_cast<unsigned long>(info.f_type) == magic)
            return true;
    return false;
}

