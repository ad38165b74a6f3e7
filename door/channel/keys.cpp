// The key wait: what input is waiting is taken in one call and scanned, telnet commands
// skipped, CR, LF, CR LF and CR NUL read as one Enter. On a socket it peeks and on a pipe it
// tees, so that only the bytes up to the key are consumed and what follows stays for the BBS.
// A terminal cannot be peeked: it is read a byte at a time, so a person's type-ahead stays in
// it, except for a burst no person types, which is taken whole and what followed the key waits
// here for the next one.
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
constexpr unsigned char channel_telnet_sb = 250;
constexpr unsigned char channel_telnet_se = 240;
// WILL, WONT, DO and DONT (251..254) take an option.
constexpr unsigned char channel_telnet_will = 251;

// Where the stream stands in a telnet command; returns the data byte, or -1 when the byte
// belongs to a command.
int channel_telnet_byte(unsigned char byte)
{
    switch (channel_link.telnet_at) {
        case channel_telnet_state::data:
            if (byte != channel_telnet_iac)
                return byte;
            channel_link.telnet_at = channel_telnet_state::iac;
            return -1;
        case channel_telnet_state::iac:
            if (byte == channel_telnet_iac) {
                channel_link.telnet_at = channel_telnet_state::data;
                return channel_telnet_iac;
            }
            if (byte == channel_telnet_sb)
                channel_link.telnet_at = channel_telnet_state::sub;
            else if (byte >= channel_telnet_will && byte < channel_telnet_iac)
                channel_link.telnet_at = channel_telnet_state::option;
            else  // a two-byte command (NOP, GA, AYT ...)
                channel_link.telnet_at = channel_telnet_state::data;
            return -1;
        case channel_telnet_state::option:
            channel_link.telnet_at = channel_telnet_state::data;
            return -1;
        case channel_telnet_state::sub:
            if (byte == channel_telnet_iac)
                channel_link.telnet_at = channel_telnet_state::sub_iac;
            return -1;
        case channel_telnet_state::sub_iac:
            channel_link.telnet_at =
                byte == channel_telnet_se ? channel_telnet_state::data : channel_telnet_state::sub;
            return -1;
    }
    return -1;
}

// One data byte of input; returns the key to report, or 0 to read on.
char channel_key_from(unsigned char byte, const char* accepted)
{
    bool tail = channel_link.after_cr && (byte == '\n' || byte == '\0');
    channel_link.after_cr = false;
    if (tail)
        return 0;
    if (byte == '\r' || byte == '\n') {
        channel_link.after_cr = byte == '\r';
        if (std::strchr(accepted, '\r') != nullptr)
            return '\r';
        if (std::strchr(accepted, '\n') != nullptr)
            return '\n';
        return 0;
    }
    char c = static_cast<char>(byte);
    if (c != '\0' && std::strchr(accepted, c) != nullptr)
        return c;
    return 0;
}

// Waits until input is there or ends, or the deadline; false on a signal, an error or the
// deadline.
bool channel_wait_input(long long& deadline)
{
    for (;;) {
        if (channel_caught != 0)
            return false;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{channel_link.in_fd, POLLIN, 0}, {channel_link.wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[0].revents & POLLNVAL) != 0)
            return false;
        if (ready > 0 && fds[1].revents != 0) {
            if (channel_woken())
                return false;
            deadline = channel_now_ms() + channel_link.idle_ms;  // a stop is not the caller idling
            continue;
        }
        if (ready > 0)
            return true;  // POLLHUP with data still queued: read it; the read reports the end
    }
}

// Looks at what input is waiting without taking it where the kind of input allows: MSG_PEEK
// on a socket, tee() on a pipe; a terminal can only be read. Sets peeked when the bytes are
// still there. Returns the count, 0 at the end of input or on an error, -1 to wait again.
ssize_t channel_look(unsigned char* buffer, bool& peeked)
{
    peeked = false;
    ssize_t got;
    if (channel_link.in_socket) {
        got = recv(channel_link.in_fd, buffer, channel_read_size, MSG_PEEK | MSG_DONTWAIT);
        peeked = got > 0;
    } else if (channel_link.in_pipe) {
        got = tee(channel_link.in_fd, channel_link.peek[1], channel_read_size, SPLICE_F_NONBLOCK);
        if (got > 0) {
            ssize_t copied = read(channel_link.peek[0], buffer, static_cast<std::size_t>(got));
            if (copied != got)
                return 0;
            peeked = true;
        }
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

// Takes the first count bytes of what channel_look saw.
void channel_take(std::size_t count)
{
    unsigned char buffer[channel_read_size];
    while (count > 0) {
        ssize_t got = channel_link.in_socket ? recv(channel_link.in_fd, buffer, count, MSG_DONTWAIT)
                                             : read(channel_link.in_fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        count -= static_cast<std::size_t>(got);
    }
}

// The bytes a look takes next: what a burst left kept, else what channel_look sees. Returns
// as channel_look does.
ssize_t channel_next(unsigned char* buffer, bool& peeked)
{
    peeked = false;
    if (channel_link.kept_length == 0)
        return channel_look(buffer, peeked);
    auto got = static_cast<ssize_t>(channel_link.kept_length);
    std::memcpy(buffer, channel_link.kept, channel_link.kept_length);
    channel_link.kept_length = 0;
    return got;
}

// Scans what channel_next gave for one of the accepted keys; takes only up to and including
// it, so what the caller typed after it stays for whoever reads next (where the input allows).
char channel_scan(const unsigned char* buffer, ssize_t got, bool peeked, const char* accepted)
{
    char key = 0;
    ssize_t used = 0;
    while (used < got && key == 0) {
        int data = channel_link.telnet ? channel_telnet_byte(buffer[used]) : buffer[used];
        ++used;
        if (data >= 0)
            key = channel_key_from(static_cast<unsigned char>(data), accepted);
    }
    if (peeked) {
        channel_take(static_cast<std::size_t>(used));
    } else {
        // A burst from a terminal: what followed the key waits here for the next one.
        channel_link.kept_length = static_cast<std::size_t>(got - used);
        std::memcpy(channel_link.kept, buffer + used, channel_link.kept_length);
    }
    return key;
}

// Input waits to be read now, or its end or an error to be seen by reading.
bool channel_input_waits()
{
    pollfd in{channel_link.in_fd, POLLIN, 0};
    return poll(&in, 1, 0) > 0 && in.revents != 0;
}

}  // namespace

char channel_read_key(const char* accepted)
{
    long long deadline = channel_now_ms() + channel_link.idle_ms;
    unsigned char buffer[channel_read_size];
    while (channel_link.kept_length > 0 || channel_wait_input(deadline)) {
        bool peeked = false;
        ssize_t got = channel_next(buffer, peeked);
        if (got == -1)
            continue;
        if (got <= 0)
            return 0;
        if (char key = channel_scan(buffer, got, peeked, accepted); key != 0)
            return key;
    }
    return 0;
}

char channel_look_key(const char* accepted)
{
    unsigned char buffer[channel_read_size];
    while (!channel_link.in_ended && (channel_link.kept_length > 0 || channel_input_waits())) {
        bool peeked = false;
        ssize_t got = channel_next(buffer, peeked);
        if (got == -1)
            return 0;
        if (got == 0) {
            channel_link.in_ended = true;
            return 0;
        }
        if (char key = channel_scan(buffer, got, peeked, accepted); key != 0)
            return key;
    }
    return 0;
}
