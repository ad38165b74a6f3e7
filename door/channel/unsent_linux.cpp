// The unsent bytes of a TCP socket on Linux: SIOCOUTQNSD, which drains and the idle limit
// against a peer that takes nothing go by.
#include "door/channel/state.h"

#include <sys/ioctl.h>

namespace {

constexpr unsigned long channel_siocoutqnsd = 0x894B;  // SIOCOUTQNSD: TCP bytes not yet sent

}  // namespace

// Where SIOCOUTQNSD is missing (qemu's user-mode emulation answers ENOSYS, as would a filter
// that allows only the common ioctls) the bytes not yet acknowledged stand in: they count the
// unsent too, so a peer that takes nothing is still seen stuck, and a drain waits a round trip
// longer at most.
bool channel_tcp_unsent(long long& count)
{
    int unsent = 0;
    if (ioctl(channel_link.out_fd, channel_siocoutqnsd, &unsent) != 0 &&
        ioctl(channel_link.out_fd, TIOCOUTQ, &unsent) != 0)
        return false;
    count = unsent;
    return true;
}
