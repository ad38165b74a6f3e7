// The waits' wake set on Linux: an epoll set of the self-pipe's read end and a signalfd of
// SIGTSTP, so a wait wakes on a handler's record and on a stop that waits, blocked, for the
// door; every wait is a poll() of its descriptors and that set.
#include "door/channel/state.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <unistd.h>

bool channel_open_wake(std::string& error)
{
    channel_link.wake[0] = channel_link.wake[1] = channel_link.wake_pipe = -1;
    channel_link.stop_fd = -1;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    channel_link.wake_pipe = ends[0];
    channel_link.wake[1] = ends[1];
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    channel_link.stop_fd = signalfd(-1, &stop, SFD_NONBLOCK | SFD_CLOEXEC);
    channel_link.wake[0] = epoll_create1(EPOLL_CLOEXEC);
    epoll_event pipe_ready{};
    pipe_ready.events = EPOLLIN;
    if (channel_link.stop_fd < 0 || channel_link.wake[0] < 0 ||
        epoll_ctl(channel_link.wake[0], EPOLL_CTL_ADD, ends[0], &pipe_ready) != 0) {
        error = std::strerror(errno);
        channel_close_wake();
        return false;
    }
    return true;
}

void channel_close_wake()
{
    for (int fd : {channel_link.wake[0], channel_link.wake[1], channel_link.wake_pipe,
                   channel_link.stop_fd}) {
        if (fd >= 0)
            close(fd);
    }
    channel_link.wake[0] = channel_link.wake[1] = channel_link.wake_pipe = -1;
    channel_link.stop_fd = -1;
}

void channel_watch_stop(bool watch)
{
    epoll_event stop_ready{};
    stop_ready.events = EPOLLIN;
    epoll_ctl(channel_link.wake[0], watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, channel_link.stop_fd,
              watch ? &stop_ready : nullptr);
}

int channel_poll(pollfd* fds, int count, int timeout_ms, bool& woken)
{
    pollfd all[channel_poll_most + 1];
    for (int i = 0; i < count; ++i)
        all[i] = fds[i];
    all[count] = {channel_link.wake[0], POLLIN, 0};
    int ready = poll(all, static_cast<nfds_t>(count + 1), timeout_ms);
    woken = ready > 0 && all[count].revents != 0;
    for (int i = 0; i < count; ++i)
        fds[i].revents = all[i].revents;
    return ready < 0 ? -1 : ready - (woken ? 1 : 0);
}
