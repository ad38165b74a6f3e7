// The pacing sleep on Windows: most of the pause watches for a hang-up, a control event or,
// when asked, a key; the last stretch waits on the run's timer for the deadline alone. Waits on
// sockets and handles keep the timer tick (15.6 ms unless raised), so the watch stops that much
// short when the timer is a high-resolution one, and 2 ms short when the tick was raised to 1 ms.
#include "door/channel/state.h"

namespace {

enum class channel_pause_end { time, gone, input };

constexpr int channel_hang_up_look_ms = 50;  // with keys typed ahead, a hang-up is looked for so

// Hundreds of nanoseconds on the performance counter, the timer's unit.
long long channel_now_100ns()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<long long>(now.QuadPart / frequency.QuadPart * 10000000LL +
                                  now.QuadPart % frequency.QuadPart * 10000000LL /
                                      frequency.QuadPart);
}

// Whether the caller's socket, found readable, holds the caller's end: a look at one byte
// tells a hang-up (nothing, or an error) from keys typed ahead.
bool channel_socket_ended()
{
    char byte = 0;
    int got = recv(channel_link.socket, &byte, 1, MSG_PEEK);
    return got == 0 || (got < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

// Waits up to timeout_ms for a hang-up or a control event, and when keys is set for input too.
// A socket is watched for reading, since WSAPoll promises nothing for a socket asked for no
// event. Keys typed ahead would then wake every wait, so once a look has found them
// (typed_ahead) the rest of the pause waits on the wake socket in steps and looks at the
// caller's socket between them for a hang-up behind the keys, which WSAPoll reports as POLLHUP.
channel_pause_end channel_watch(int timeout_ms, bool keys, bool& typed_ahead)
{
    if (channel_link.socket != INVALID_SOCKET) {
        WSAPOLLFD fds[2] = {{channel_link.wake, POLLRDNORM, 0},
                            {channel_link.socket, POLLRDNORM, 0}};
        bool watch_socket = keys || !typed_ahead;
        int wait = watch_socket || timeout_ms < channel_hang_up_look_ms ? timeout_ms
                                                                        : channel_hang_up_look_ms;
        int ready = WSAPoll(fds, watch_socket ? 2 : 1, wait);
        if (ready < 0)
            return channel_pause_end::gone;
        if (fds[0].revents != 0 && channel_woken())
            return channel_pause_end::gone;
        if (!watch_socket && WSAPoll(&fds[1], 1, 0) < 0)
            return channel_pause_end::gone;
        // The caller is gone: what the run would still send (its last colours) is not.
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            channel_link.lost = true;
            return channel_pause_end::gone;
        }
        if (!watch_socket || fds[1].revents == 0)
            return channel_pause_end::time;
        if (keys)
            return channel_pause_end::input;  // the look tells a key from the end
        if (channel_socket_ended()) {
            channel_link.lost = true;
            return channel_pause_end::gone;
        }
        typed_ahead = true;
        return channel_pause_end::time;
    }
    bool by_reader = keys && !channel_link.in_console && !channel_link.in_pipe;
    bool watch_input = (keys && channel_link.in_console) || by_reader;
    if (keys && (channel_link.in_pipe || by_reader) && channel_input_waits())
        return channel_pause_end::input;
    HANDLE handles[2] = {channel_link.wake_event,
                         by_reader ? channel_link.read_done : channel_link.in_handle};
    DWORD wait = static_cast<DWORD>(timeout_ms);
    if (keys && channel_link.in_pipe && wait > 10)
        wait = 10;  // a pipe has nothing to wait on
    DWORD got = WaitForMultipleObjects(watch_input ? 2 : 1, handles, FALSE, wait);
    if (got == WAIT_OBJECT_0 && channel_woken())
        return channel_pause_end::gone;
    if (got == WAIT_OBJECT_0 + 1)
        return channel_pause_end::input;
    return channel_pause_end::time;
}

}  // namespace

bool channel_pause(std::int32_t ms, const char* accepted, char& key)
{
    long long end = channel_now_100ns() + static_cast<long long>(ms) * 10000;
    long long margin = (channel_link.timer_exact ? 16 : 2) * 10000LL;
    bool typed_ahead = false;
    for (long long left; (left = end - channel_now_100ns() - margin) > 0;) {
        if (channel_caught != 0)
            return false;
        bool keys = accepted != nullptr && !channel_link.in_ended;
        int wait_ms = static_cast<int>(left / 10000) + 1;
        channel_pause_end got = channel_watch(wait_ms, keys, typed_ahead);
        if (got == channel_pause_end::gone)
            return false;
        if (got == channel_pause_end::input && (key = channel_look_key(accepted)) != 0)
            return true;
    }
    long long left = end - channel_now_100ns();
    if (left > 0 && channel_link.timer != nullptr) {
        LARGE_INTEGER due{};
        due.QuadPart = -left;  // relative, in 100 ns
        if (SetWaitableTimer(channel_link.timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(channel_link.timer, INFINITE);
    }
    return channel_caught == 0;
}
