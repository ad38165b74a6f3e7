// The waits' wake on every Unix: a self-pipe the handlers write to, and select(), the one wait
// every Unix gives terminals: macOS's poll() does not take devices and answers POLLNVAL for a
// terminal, which is why programs that run there select() on one. select() cannot take a
// descriptor at or above FD_SETSIZE, and a busy BBS may hand the door a socket numbered that
// high, so at the start such a descriptor is duplicated below it (the door itself holds only a
// few) and the run uses the duplicate. No descriptor tells of a stop waiting, blocked, for the
// door (a handler that took it would have to make the stop again, and making a stop signal
// drops a SIGCONT not yet delivered), so a wait looks at the pending signals between short
// steps while a stop is held: it is seen within a step.
#include "door/channel/state.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

constexpr int channel_stop_step_ms = 20;  // how long a held stop may wait unseen in a wait

// fd itself when select() takes it, else a duplicate below FD_SETSIZE (-1: none free); moved
// says a duplicate was made, which the run closes at its end.
int channel_low_fd(int fd, bool& moved)
{
    moved = false;
    if (fd < FD_SETSIZE)
        return fd;
    int low = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (low >= FD_SETSIZE) {
        close(low);
        low = -1;
    }
    moved = low >= 0;
    return low;
}

bool channel_set_flags(int fd, int add)
{
    int flags = fcntl(fd, F_GETFL);
    return fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 && flags >= 0 &&
           fcntl(fd, F_SETFL, flags | add) == 0;
}

}  // namespace

bool channel_open_wake(std::string& error)
{
    channel_link.wake[0] = channel_link.wake[1] = channel_link.wake_pipe = -1;
    channel_link.stop_fd = -1;
    channel_link.low_fds[0] = channel_link.low_fds[1] = -1;
    int ends[2];
    if (pipe(ends) != 0) {
        error = std::strerror(errno);
        return false;
    }
    bool moved = false;
    channel_link.wake_pipe = channel_low_fd(ends[0], moved);
    if (moved)
        close(ends[0]);
    channel_link.wake[1] = ends[1];
    if (channel_link.wake_pipe < 0 || !channel_set_flags(channel_link.wake_pipe, O_NONBLOCK) ||
        !channel_set_flags(ends[1], O_NONBLOCK)) {
        error = channel_link.wake_pipe < 0 ? "no descriptor below FD_SETSIZE is free"
                                           : std::strerror(errno);
        channel_close_wake();
        return false;
    }
    int in = channel_low_fd(channel_link.in_fd, moved);
    if (moved)
        channel_link.low_fds[0] = in;
    int out = channel_link.out_fd == channel_link.in_fd
                  ? in
                  : channel_low_fd(channel_link.out_fd, moved);
    if (moved && channel_link.out_fd != channel_link.in_fd)
        channel_link.low_fds[1] = out;
    if (in < 0 || out < 0) {
        error = "the caller's descriptor is at or above FD_SETSIZE and none below it is free";
        channel_close_wake();
        return false;
    }
    channel_link.in_fd = in;
    channel_link.out_fd = out;
    return true;
}

void channel_close_wake()
{
    for (int fd : {channel_link.wake[1], channel_link.wake_pipe, channel_link.low_fds[0],
                   channel_link.low_fds[1]}) {
        if (fd >= 0)
            close(fd);
    }
    channel_link.wake[1] = channel_link.wake_pipe = -1;
    channel_link.low_fds[0] = channel_link.low_fds[1] = -1;
}

void channel_watch_stop(bool) {}

int channel_poll(pollfd* fds, int count, int timeout_ms, bool& woken)
{
    woken = false;
    long long end = timeout_ms < 0 ? -1 : channel_now_ms() + timeout_ms;
    for (;;) {
        fd_set in;
        fd_set out;
        FD_ZERO(&in);
        FD_ZERO(&out);
        int top = channel_link.wake_pipe;
        FD_SET(channel_link.wake_pipe, &in);
        for (int i = 0; i < count; ++i) {
            fds[i].revents = 0;
            if (fds[i].fd < 0 || fds[i].fd >= FD_SETSIZE) {
                errno = EBADF;
                return -1;
            }
            if ((fds[i].events & POLLIN) != 0)
                FD_SET(fds[i].fd, &in);
            if ((fds[i].events & POLLOUT) != 0)
                FD_SET(fds[i].fd, &out);
            if (fds[i].fd > top)
                top = fds[i].fd;
        }
        long long left = end < 0 ? -1 : end - channel_now_ms();
        if (left < 0 && end >= 0)
            left = 0;
        if (channel_link.stop_blocked && (left < 0 || left > channel_stop_step_ms))
            left = channel_stop_step_ms;
        timeval step{};
        step.tv_sec = static_cast<time_t>(left / 1000);
        step.tv_usec = static_cast<suseconds_t>(left % 1000 * 1000);
        int ready = select(top + 1, &in, &out, nullptr, left < 0 ? nullptr : &step);
        if (ready < 0)
            return -1;
        if (ready > 0) {
            woken = FD_ISSET(channel_link.wake_pipe, &in) != 0;
            int found = 0;
            for (int i = 0; i < count; ++i) {
                if (FD_ISSET(fds[i].fd, &in) != 0)
                    fds[i].revents |= POLLIN;
                if (FD_ISSET(fds[i].fd, &out) != 0)
                    fds[i].revents |= POLLOUT;
                found += fds[i].revents != 0 ? 1 : 0;
            }
            return found;
        }
        if (channel_stop_pending()) {
            woken = true;
            return 0;
        }
        if (end >= 0 && channel_now_ms() >= end)
            return 0;
    }
}
