// When a TCP caller's output last made progress, the same rule on every platform: the idle limit
// counts from there against a peer that keeps the line open but takes nothing, and output
// stuck that long is a lost caller.
#include "door/channel/state.h"

// Output has caught up when nothing is unsent, or when every byte that was written when it
// last caught up has left. A peer that takes nothing still lets a byte through at each of
// the kernel's window probes, so "some bytes left" is no sign of life; a slow but live link
// clears its backlog.
void channel_note_unsent(long long unsent, long long now)
{
    channel_link.was_empty = unsent == 0;
    if (unsent == 0 || channel_link.written - unsent >= channel_link.caught_up_to) {
        channel_link.progress_ms = now;
        channel_link.caught_up_to = channel_link.written;
    }
}

// True once output has stayed stuck for the idle time, counted across the whole run: a TCP
// peer that takes nothing leaves bytes unsent however many frames and pauses go by.
bool channel_output_stuck()
{
    long long now = channel_now_ms();
    if (channel_link.progress_ms < 0)
        channel_link.progress_ms = now;  // the first look, or the first after a stop
    long long unsent = 0;
    if (channel_link.out_tcp && channel_tcp_unsent(unsent))
        channel_note_unsent(unsent, now);
    return now - channel_link.progress_ms >= channel_link.idle_ms;
}
