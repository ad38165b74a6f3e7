// The pacing sleep between frames, which watches for a hang-up or a signal as it goes and ends
// on the deadline it was given; what a pause can watch, and how it sleeps the last stretch, are
// pause_*.cpp's. Waits for keys and for output to leave are keys_posix.cpp's and
// output_posix.cpp's.
#include "door/channel/state.h"

#include <ctime>

bool channel_pause(std::int32_t ms, const char* accepted, char& key)
{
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
    return channel_sleep_until(deadline) && channel_caught == 0;
}
