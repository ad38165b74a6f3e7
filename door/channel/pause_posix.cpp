// The end of a pause on every Unix: the wake, input when keys are asked for, and a hang-up. A
// terminal or socket that select() finds readable with no byte waiting (FIONREAD) has ended;
// one with bytes waiting holds keys typed ahead, which are the next key wait's, so the rest of
// that watch sleeps on the wake alone, and a hang-up behind them is met by the next write or
// key wait. The last stretch sleeps the time left to the deadline, again after each signal.
#include "door/channel/state.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <sys/ioctl.h>

namespace {

// A terminal or socket side of the caller, which select() shows readable at its end. A
// terminal is known by the run's raw mode: once hung up, it no longer answers isatty().
bool channel_hangs_up(int fd, bool socket)
{
    for (int i = 0; i < channel_link.tty_count; ++i)
        if (channel_link.tty_fds[i] == fd)
            return true;
    return socket;
}

}  // namespace

void channel_pause_start() {}

channel_pause_end channel_watch(int timeout_ms, bool keys)
{
    pollfd fds[2]{};
    int count = 0;
    if (keys || channel_hangs_up(channel_link.in_fd, channel_link.in_socket))
        fds[count++] = {channel_link.in_fd, POLLIN, 0};
    if (channel_link.out_fd != channel_link.in_fd &&
        channel_hangs_up(channel_link.out_fd, channel_link.out_socket))
        fds[count++] = {channel_link.out_fd, POLLIN, 0};
    long long end = channel_now_ms() + timeout_ms;
    bool woken = false;
    int ready = channel_poll(fds, count, timeout_ms, woken);
    if (ready < 0)
        return errno != EINTR || channel_caught != 0 ? channel_pause_end::gone
                                                     : channel_pause_end::time;
    bool input = false;
    bool ahead = false;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents == 0)
            continue;
        if (keys && fds[i].fd == channel_link.in_fd) {
            input = true;
            continue;
        }
        int waiting = 0;
        if (ioctl(fds[i].fd, FIONREAD, &waiting) != 0 || waiting == 0) {
            // The caller is gone: what the run would still send (its last colours) is not.
            channel_link.lost = true;
            return channel_pause_end::gone;
        }
        ahead = true;
    }
    if (woken && channel_woken())
        return channel_pause_end::gone;
    if (input)
        return channel_pause_end::input;
    long long left = end - channel_now_ms();
    if (ahead && left > 0 && channel_poll(nullptr, 0, static_cast<int>(left), woken) >= 0 &&
        woken && channel_woken())
        return channel_pause_end::gone;
    return channel_pause_end::time;
}

bool channel_sleep_until(const timespec& deadline)
{
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0)
            return true;
        if (nanosleep(&left, nullptr) == 0)
            return true;
        if (errno != EINTR)
            return true;
        if (channel_woken())
            return false;
    }
}
