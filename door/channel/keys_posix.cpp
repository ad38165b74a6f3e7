// How the key wait meets input on POSIX systems: a wait for it (wake_*.cpp), MSG_PEEK on a
// socket and, where the system can, a look into a pipe (peek_*.cpp) to look without taking, a
// terminal or a pipe otherwise read a byte at a time unless a burst waits. What the bytes mean
// is keys.cpp's.
#include "door/channel/state.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waiting bytes on a terminal that only a flood (line noise, a paste, a key held down) leaves.
constexpr int channel_burst_bytes = 64;

}  // namespace

channel_wait_end channel_wait_step(long long left_ms, long long& deadline)
{
    pollfd in = {channel_link.in_fd, POLLIN, 0};
    bool woken = false;
    int ready = channel_poll(&in, 1, static_cast<int>(left_ms), woken);
    if (ready < 0 && errno == EINTR)
        return channel_wait_end::again;
    if (ready < 0 || (in.revents & POLLNVAL) != 0)
        return channel_wait_end::ended;
    if (woken) {
        if (channel_woken())
            return channel_wait_end::ended;
        deadline = channel_now_ms() + channel_link.idle_ms;  // a stop is not the caller idling
        return channel_wait_end::again;
    }
    // POLLHUP with data still queued: read it; the read reports the end.
    return ready > 0 ? channel_wait_end::input : channel_wait_end::again;
}

// Looks at what input is waiting without taking it where the kind of input allows: MSG_PEEK
// on a socket, into a pipe where the system can, into channel_looked; a terminal, or a pipe
// where the system cannot, can only be read, into buffer.
// Sets peeked when the bytes are still there. Returns the count, 0 at the end of input or on an
// error, -1 to wait again.
ssize_t channel_look(unsigned char* buffer, bool& peeked)
{
    peeked = false;
    ssize_t got;
    if (channel_link.in_socket) {
        got = recv(channel_link.in_fd, channel_looked, sizeof channel_looked,
                   MSG_PEEK | MSG_DONTWAIT);
        peeked = got > 0;
    } else if (channel_link.in_pipe) {
        got = channel_look_pipe();
        peeked = got > 0;
    } else {
        int waiting = 0;
        if (ioctl(channel_link.in_fd, FIONREAD, &waiting) != 0)
            waiting = 0;
        got = read(channel_link.in_fd, buffer,
                   waiting >= channel_burst_bytes ? channel_read_size : 1);
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return -1;
    return got < 0 ? 0 : got;
}

// Takes the first count bytes of what channel_look saw; they are scanned already, so they go
// over the copy in channel_looked.
void channel_take(std::size_t count)
{
    while (count > 0) {
        ssize_t got = channel_link.in_socket
                          ? recv(channel_link.in_fd, channel_looked, count, MSG_DONTWAIT)
                          : read(channel_link.in_fd, channel_looked, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        count -= static_cast<std::size_t>(got);
    }
}

// A terminal's CR was read alone. The LF or NUL of a CR LF or CR NUL comes in the same write,
// so when exactly one byte waits it is read: the Enter's tail is dropped, anything else waits
// here for the next key. More than one waiting byte is type-ahead or a paste, left for the BBS
// whole; a terminal cannot be looked at without taking.
void channel_take_tail()
{
    int waiting = 0;
    if (ioctl(channel_link.in_fd, FIONREAD, &waiting) != 0 || waiting != 1)
        return;
    unsigned char byte = 0;
    if (read(channel_link.in_fd, &byte, 1) != 1)
        return;
    if (channel_link.telnet_at == channel_telnet_state::data && channel_is_enter_tail(byte)) {
        channel_link.after_cr = false;
        return;
    }
    channel_link.kept[0] = byte;
    channel_link.kept_length = 1;
}

// Input waits to be read now, or its end or an error to be seen by reading.
bool channel_input_waits()
{
    pollfd in{channel_link.in_fd, POLLIN, 0};
    bool woken = false;
    return channel_poll(&in, 1, 0, woken) > 0 && in.revents != 0;
}
