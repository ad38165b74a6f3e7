// The end of a pause on every Unix: the wake, and input when keys are asked for. Nothing
// shows a caller's hang-up without reading, which would take keys typed ahead, so a hang-up
// in a pause without keys is met by the next write or key wait. The last stretch sleeps the
// time left to the deadline, again after each signal.
#include "door/channel/state.h"

#include <cerrno>
#include <ctime>

#include <poll.h>

void channel_pause_start() {}

channel_pause_end channel_watch(int timeout_ms, bool keys)
{
    pollfd in = {channel_link.in_fd, POLLIN, 0};
    bool woken = false;
    int ready = channel_poll(&in, keys ? 1 : 0, timeout_ms, woken);
    if (ready < 0)
        return errno != EINTR || channel_caught != 0 ? channel_pause_end::gone
                                                     : channel_pause_end::time;
    if (woken && channel_woken())
        return channel_pause_end::gone;
    return ready > 0 ? channel_pause_end::input : channel_pause_end::time;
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
