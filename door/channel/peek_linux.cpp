// Looking into a pipe without taking on Linux: tee() copies what waits in the caller's pipe
// into a private one, from which the copy is read, and the bytes stay for the BBS.
#include "door/channel/state.h"

#include <fcntl.h>
#include <unistd.h>

bool channel_open_peek()
{
    return pipe2(channel_link.peek, O_CLOEXEC) == 0;
}

ssize_t channel_look_pipe()
{
    ssize_t got =
        tee(channel_link.in_fd, channel_link.peek[1], sizeof channel_looked, SPLICE_F_NONBLOCK);
    if (got <= 0)
        return got;
    ssize_t copied = read(channel_link.peek[0], channel_looked, static_cast<std::size_t>(got));
    return copied == got ? got : 0;
}
