// What every platform's channel does alike: the opening of a run's start, the frame of a pause
// and the head of the key wait, around the platform's own steps (channel_*.cpp, pace_*.cpp,
// keys_*.cpp).
#include "door/channel/state.h"

void channel_start_common(const channel_options& options)
{
    channel_stop();
    channel_link = channel_state{};
    channel_link.in_fd = options.in_fd;
    channel_link.out_fd = options.out_fd;
    channel_link.telnet = options.telnet;
    channel_link.idle_ms = options.idle_seconds * 1000;
    channel_link.nodelay_saved = -1;
    channel_link.progress_ms = -1;
    channel_link.was_empty = true;
}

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
    return channel_pause(ms, accepted, key);
}

bool channel_wait_input(long long& deadline)
{
    for (;;) {
        if (channel_caught != 0)
            return false;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return false;
        channel_wait_end end = channel_wait_step(left, deadline);
        if (end != channel_wait_end::again)
            return end == channel_wait_end::input;
    }
}
