// The pacing sleep between frames, which watches for a hang-up or a signal as it goes and ends
// on the deadline it was given. Waits for keys and for output to leave are keys_posix.cpp's and
// output_posix.cpp's.
#include "door/channel/state.h"

#include <cerrno>
#include <ctime>

#include <poll.h>
#include <unistd.h>

namespace {

// POLLHUP, POLLERR or (on a socket, asked for) POLLRDHUP: the other end is gone.
bool channel_gone(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

enum class channel_pause_end { time, gone, input };

// Waits up to timeout_ms for a hang-up or a signal, and when keys is set for input too.
// Watched: a terminal's or socket's input side (POLLRDHUP only unless keys, so keys typed
// ahead wake nothing) and the output side. A pipe's input at its end is left to the key wait,
// since output may still be wanted, unless keys: then its end is input, for the look to see.
channel_pause_end channel_watch(int timeout_ms, bool keys)
{
    pollfd fds[3]{};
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
    fds[count].fd = channel_link.wake[0];
    fds[count].events = POLLIN;
    ++count;
    int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0)
        return errno != EINTR || channel_caught != 0 ? channel_pause_end::gone
                                                     : channel_pause_end::time;
    bool input = false;
    for (int i = 0; i < count; ++i) {
        short revents = fds[i].revents;
        if (revents == 0)
            continue;
        if (fds[i].fd == channel_link.wake[0]) {
            if (channel_woken())
                return channel_pause_end::gone;
        } else if (fds[i].fd == channel_link.in_fd && keys && !in_hangs_up) {
            input = true;
        } else if (channel_gone(revents)) {
            // The caller is gone: what the run would still send (its last colours) is not.
            channel_link.lost = true;
            return channel_pause_end::gone;
        } else if (fds[i].fd == channel_link.in_fd && (revents & POLLIN) != 0) {
            input = true;
        }
    }
    return input ? channel_pause_end::input : channel_pause_end::time;
}

}  // namespace

bool channel_sleep_ms(std::int32_t ms)
{
    char key = 0;
    return channel_sleep_ms(ms, nullptr, key);
}

bool channel_sleep_ms(std::int32_t ms, const char* accepted, char& key)
{
    key = 0;
    if (channel_link.lost)
        return false;
    if (ms <= 0)
        return channel_caught == 0;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    long long end_ms = static_cast<long long>(deadline.tv_sec) * 1000 + deadline.tv_nsec / 1000000;
    // Most of the pause watches for a hang-up, so a caller who leaves mid-animation ends the
    // run at once; poll counts whole milliseconds, so it stops a little short and the last
    // stretch sleeps to the absolute deadline, which a signal neither stretches nor shortens.
    for (long long left; (left = end_ms - channel_now_ms() - 1) > 0;) {
        if (channel_caught != 0)
            return false;
        bool keys = accepted != nullptr && !channel_link.in_ended;
        channel_pause_end end = channel_watch(static_cast<int>(left), keys);
        if (end == channel_pause_end::gone)
            return false;
        // A keyboard that is gone can never stop what it watches: the pause ends with it.
        if (end == channel_pause_end::input &&
            ((key = channel_look_key(accepted)) != 0 || channel_link.in_ended))
            return true;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (channel_woken())
            return false;
    }
    return channel_caught == 0;
}
