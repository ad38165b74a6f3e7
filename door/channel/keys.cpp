// The key wait: what input is waiting is taken in one call and scanned, telnet commands
// skipped, CR, LF, CR LF and CR NUL read as one Enter (the LF or NUL taken with the CR when it
// came with it). On a socket it peeks and on a pipe it tees, so that only the bytes up to the
// key are consumed and what follows stays for the BBS. A terminal cannot be peeked: it is read
// a byte at a time, so a person's type-ahead stays in it, except for a burst no person types,
// which is taken whole and what followed the key waits here for the next one. How input is
// waited for, looked at and taken is the platform's (keys_posix.cpp, keys_windows.cpp).
#include "door/channel/state.h"

#include <cstring>

unsigned char channel_looked[channel_look_size];  // what the last look at a socket or pipe saw

bool channel_is_enter_tail(unsigned char byte)
{
    return byte == '\n' || byte == '\0';
}

namespace {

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

// A socket's or pipe's look ended with the Enter's CR, as a look of 64 KiB can end anywhere in
// a flood: the next look's first byte is taken too when it is that Enter's LF or NUL, as it
// would have been inside one look, so the BBS does not read it as an Enter of its own.
void channel_take_next_tail()
{
    bool peeked = false;
    unsigned char unused[1];
    auto got = channel_look(unused, peeked);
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
