// The end of a pause on Linux: POLLRDHUP shows a socket's hang-up while keys typed ahead wait
// unread, a terminal's POLLHUP shows without asking, the last stretch sleeps to an absolute
// deadline, and the timer slack is cut so a pause ends when it was asked to.
#include "door/channel/state.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// POLLHUP, POLLERR or (on a socket, asked for) POLLRDHUP: the other end is gone.
bool channel_gone(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

}  // namespace

void channel_pause_start()
{
    // The kernel may wake a sleeper up to 50 us late by default, on every poll and sleep of
    // every frame; a pause should end when it was asked to.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

// Watched: a terminal's or socket's input side (POLLRDHUP only unless keys, so keys typed
// ahead wake nothing) and the output side. A pipe's input at its end is left to the key wait,
// since output may still be wanted, unless keys: then its end is input, for the look to see.
channel_pause_end channel_watch(int timeout_ms, bool keys)
{
    pollfd fds[2]{};
    int count = 0;
    bool in_hangs_up = channel_link.in_socket || isatty(channel_link.in_fd);
    if (in_hangs_up || keys) {
        fds[count].fd = channel_link.in_fd;
        fds[count].events =
            static_cast<short>((channel_link.in_socket ? POLLRDHUP : 0) | (keys ? POLLIN : 0));
        ++count;
    }
    if (channel_link.out_fd != channel_link.in_fd || count == 0) {
        fds[count].fd = channel_link.out_fd;
        fds[count].events = channel_link.out_socket ? POLLRDHUP : 0;
        ++count;
    }
    bool woken = false;
    int ready = channel_poll(fds, count, timeout_ms, woken);
    if (ready < 0)
        return errno != EINTR || channel_caught != 0 ? channel_pause_end::gone
                                                     : channel_pause_end::time;
    bool input = false;
    for (int i = 0; i < count; ++i) {
        short revents = fds[i].revents;
        if (revents == 0)
            continue;
        if (fds[i].fd == channel_link.in_fd && keys && !in_hangs_up) {
            input = true;
        } else if (channel_gone(revents)) {
            // The caller is gone: what the run would still send (its last colours) is not.
            channel_link.lost = true;
            return channel_pause_end::gone;
        } else if (fds[i].fd == channel_link.in_fd && (revents & POLLIN) != 0) {
            input = true;
        }
    }
    if (woken && channel_woken())
        return channel_pause_end::gone;
    return input ? channel_pause_end::input : channel_pause_end::time;
}

bool channel_sleep_until(const timespec& deadline)
{
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (channel_woken())
            return false;
    }
    return true;
}
