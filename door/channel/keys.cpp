// The key wait: what input is waiting is taken in one call and scanned, telnet commands
// skipped, CR, LF, CR LF and CR NUL read as one Enter (the LF or NUL taken with the CR when it
// came with it). On a socket it peeks and on a pipe it tees, so that only the bytes up to the
// key are consumed and what follows stays for the BBS. A terminal cannot be peeked: it is read
// a byte at a time, so a person's type-ahead stays in it, except for a burst no person types,
// which is taken whole and what followed the key waits here for the next one.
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
// A socket or pipe is looked at this much at a time. A flood with no key in it costs a few
// system calls and a copy per look, so looks are as large as a pipe holds by default; at 4 KiB
// a megabyte of flood cost the door 26 times what cat spends reading it.
constexpr std::size_t channel_look_size = 65536;
constexpr unsigned char channel_telnet_sb = 250;
constexpr unsigned char channel_telnet_se = 240;
// WILL, WONT, DO and DONT (251..254) take an option.
constexpr unsigned char channel_telnet_will = 251;

unsigned char channel_looked[channel_look_size];  // what the last look at a socket or pipe saw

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

// The bytes a scan must stop at: the accepted keys, CR and LF, and in telnet the IAC that
// starts a command. Every other byte is passed over: by memchr for each stop when there are
// few (a flood of a megabyte is then a fraction of a millisecond), else by the table.
struct channel_stops {
    bool table[256];          // true for a stop byte
    unsigned char bytes[8];   // the stop bytes, when there are at most eight
    int count;                // how many of bytes[] there are, or -1 to use the table
};

void channel_mark_stops(const char* accepted, channel_stops& stops)
{
    std::memset(stops.table, 0, sizeof stops.table);
    for (const char* c = accepted; *c != '\0'; ++c)
        stops.table[static_cast<unsigned char>(*c)] = true;
    stops.table[static_cast<unsigned char>('\r')] = true;
    stops.table[static_cast<unsigned char>('\n')] = true;
    if (channel_link.telnet)
        stops.table[channel_telnet_iac] = true;
    stops.count = 0;
    for (int byte = 0; byte < 256 && stops.count >= 0; ++byte) {
        if (!stops.table[byte])
            continue;
        if (stops.count == static_cast<int>(sizeof stops.bytes))
            stops.count = -1;
        else
            stops.bytes[stops.count++] = static_cast<unsigned char>(byte);
    }
}

// Where the next stop byte at or after from is, or count. next[] keeps where each stop byte
// was last found, so each is searched for again only once passed: linear whatever the bytes.
std::size_t channel_skip(const unsigned char* bytes, std::size_t from, std::size_t count,
                         const channel_stops& stops, std::size_t (&next)[8], bool& searched)
{
    if (stops.count < 0) {
        while (from < count && !stops.table[bytes[from]])
            ++from;
        return from;
    }
    std::size_t nearest = count;
    for (int i = 0; i < stops.count; ++i) {
        if (!searched || next[i] < from) {
            const void* at = std::memchr(bytes + from, stops.bytes[i], count - from);
            next[i] = at == nullptr ? count
                                    : static_cast<std::size_t>(
                                          static_cast<const unsigned char*>(at) - bytes);
        }
        if (next[i] < nearest)
            nearest = next[i];
    }
    searched = true;
    return nearest;
}

bool channel_is_enter_tail(unsigned char byte)
{
    return byte == '\n' || byte == '\0';
}

// Finds the first key in bytes and returns it, or 0; used is how many bytes belong to what
// was scanned: up to and including the key, and the LF or NUL right after a CR that is there.
char channel_find_key(const unsigned char* bytes, std::size_t count, const channel_stops& stops,
                      const char* accepted, std::size_t& used)
{
    char key = 0;
    std::size_t next[8];
    bool searched = false;
    used = 0;
    while (used < count && key == 0) {
        // Only a byte right after a CR, or inside a telnet command, means anything unless it
        // is a stop.
        if (!channel_link.after_cr && channel_link.telnet_at == channel_telnet_state::data) {
            used = channel_skip(bytes, used, count, stops, next, searched);
            if (used == count)
                break;
        } else if (channel_link.telnet_at == channel_telnet_state::sub) {
            // A subnegotiation, however long, ends only at an IAC.
            const void* at = std::memchr(bytes + used, channel_telnet_iac, count - used);
            if (at == nullptr) {
                used = count;
                break;
            }
            used = static_cast<std::size_t>(static_cast<const unsigned char*>(at) - bytes);
        }
        int data = channel_link.telnet ? channel_telnet_byte(bytes[used]) : bytes[used];
        ++used;
        if (data >= 0)
            key = channel_key_from(static_cast<unsigned char>(data), accepted);
    }
    if (key != 0 && channel_link.after_cr && used < count && channel_is_enter_tail(bytes[used])) {
        ++used;  // an LF or NUL is data in telnet too: the command state stays as it is
        channel_link.after_cr = false;
    }
    return key;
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
// on a socket, tee() on a pipe, into channel_looked; a terminal can only be read, into buffer.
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
        got = tee(channel_link.in_fd, channel_link.peek[1], sizeof channel_looked,
                  SPLICE_F_NONBLOCK);
        if (got > 0) {
            ssize_t copied =
                read(channel_link.peek[0], channel_looked, static_cast<std::size_t>(got));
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

// A socket's or pipe's look ended with the Enter's CR, as a look of 64 KiB can end anywhere in
// a flood: the next look's first byte is taken too when it is that Enter's LF or NUL, as it
// would have been inside one look, so the BBS does not read it as an Enter of its own.
void channel_take_next_tail()
{
    bool peeked = false;
    unsigned char unused[1];
    ssize_t got = channel_look(unused, peeked);
    if (peeked && got > 0 && channel_is_enter_tail(channel_looked[0])) {
        channel_take(1);
        channel_link.after_cr = false;
    }
}

// The bytes a look takes next: what a burst left kept (copied into buffer), else what
// channel_look sees (a socket's or pipe's in channel_looked). bytes is set to where they are.
// Returns as channel_look does.
ssize_t channel_next(unsigned char* buffer, const unsigned char*& bytes, bool& peeked)
{
    peeked = false;
    bytes = buffer;
    if (channel_link.kept_length == 0) {
        ssize_t got = channel_look(buffer, peeked);
        if (peeked)
            bytes = channel_looked;
        return got;
    }
    auto got = static_cast<ssize_t>(channel_link.kept_length);
    std::memcpy(buffer, channel_link.kept, channel_link.kept_length);
    channel_link.kept_length = 0;
    return got;
}

// Scans what channel_next gave for one of the accepted keys; takes only up to and including
// it (with the LF or NUL of its Enter), so what the caller typed after it stays for whoever
// reads next (where the input allows).
char channel_scan(const unsigned char* bytes, std::size_t count, bool peeked,
                  const channel_stops& stops, const char* accepted)
{
    std::size_t used = 0;
    char key = channel_find_key(bytes, count, stops, accepted, used);
    if (peeked) {
        channel_take(used);
        if (key != 0 && channel_link.after_cr && used == count)
            channel_take_next_tail();
    } else {
        // A burst from a terminal: what followed the key waits here for the next one.
        channel_link.kept_length = count - used;
        std::memmove(channel_link.kept, bytes + used, channel_link.kept_length);
        if (key != 0 && count == 1 && channel_link.after_cr)
            channel_take_tail();
    }
    return key;
}

// A look that found no key took all it saw; when that filled the look, more is likely waiting.
bool channel_look_was_full(std::size_t count, bool peeked)
{
    return count == (peeked ? sizeof channel_looked : channel_read_size);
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
    channel_stops stops;
    channel_mark_stops(accepted, stops);
    unsigned char buffer[channel_read_size];
    // After a full look more is likely waiting: look again before polling, so a flood costs
    // no poll per look.
    bool look_again = false;
    for (;;) {
        if (channel_link.kept_length == 0 && !look_again && !channel_wait_input(deadline))
            return 0;
        if (look_again && (channel_caught != 0 || channel_now_ms() >= deadline))
            return 0;
        bool peeked = false;
        const unsigned char* bytes = buffer;
        ssize_t got = channel_next(buffer, bytes, peeked);
        look_again = false;
        if (got == -1)
            continue;
        if (got <= 0)
            return 0;
        auto count = static_cast<std::size_t>(got);
        if (char key = channel_scan(bytes, count, peeked, stops, accepted); key != 0)
            return key;
        look_again = channel_look_was_full(count, peeked);
    }
}

bool channel_input_ended()
{
    return channel_link.in_ended;
}

char channel_look_key(const char* accepted)
{
    channel_stops stops;
    channel_mark_stops(accepted, stops);
    unsigned char buffer[channel_read_size];
    while (!channel_link.in_ended && (channel_link.kept_length > 0 || channel_input_waits())) {
        bool peeked = false;
        const unsigned char* bytes = buffer;
        ssize_t got = channel_next(buffer, bytes, peeked);
        if (got == -1)
            return 0;
        if (got == 0) {
            channel_link.in_ended = true;
            return 0;
        }
        if (char key = channel_scan(bytes, static_cast<std::size_t>(got), peeked, stops, accepted);
            key != 0)
            return key;
    }
    return 0;
}
