// The unsent bytes of a TCP socket, on a Unix with no call that tells them: nothing can, so a
// TCP caller's output is timed as a pipe's, by what the kernel takes.
#include "door/channel/state.h"

bool channel_tcp_unsent(long long& count)
{
    count = 0;
    return false;
}
