// Code page 437 and Unicode, both ways, from one table: the glyph each byte shows and the byte
// each character reads as. The whole table is built in: a door runs in cross sysroots, minimal
// containers and under other C libraries where no code page 437 module can be loaded. The
// streams' decoding is here too; making a FILE* of it is the platform's (cp437_stream.h).
#include "door/base/cp437.h"

#include "door/base/cp437_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

// How the line under way is read, in a stream that reads each line by itself.
enum class cp437_line : unsigned char {
    undecided,  // ASCII so far, which reads the same either way
    utf8,       // valid UTF-8 to its end, with a byte of 0x80 or more
    as_is,      // code page 437: not UTF-8 somewhere before its end
};

// The stream's state: bytes of the file read ahead, a character split across two reads
// waiting at the start of them.
struct cp437_stream_state {
    std::FILE* raw;
    unsigned char buffer[4096];  // bytes of the file not yet decoded
    std::size_t start;           // first of them
    std::size_t end;             // one past the last of them
    bool drained;                // the file has no more bytes to give
    bool started;                // a byte-order mark at the start has been looked for
    bool glyph_cr;               // the last byte given is 0x0D for the glyph, not a CR
    bool by_line;                // each line is read as UTF-8 or as it stands, by itself
    cp437_line line;             // with by_line: how the line under way is read
};

namespace {

// The glyphs code page 437 shows for its control bytes 1..31, as code points.
constexpr std::uint16_t cp437_controls[32] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr std::uint16_t cp437_house = 0x2302;  // the glyph of 0x7F

// Bytes 0x80..0xFF: accented letters, box drawing, shades, Greek and mathematical signs, in
// rows of sixteen. This is the fixed, published mapping of the IBM PC's character set.
constexpr std::uint16_t cp437_upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct cp437_tables {
    std::uint32_t glyph[256];  // byte to code point, 0 for NUL
    // Code point to byte for every byte whose glyph is not its own ASCII value, sorted.
    std::pair<std::uint32_t, unsigned char> reverse[256];
    int reverse_count;
};

// Made by the compiler: nothing to load or lock at run time, and a lookup never fails.
constexpr cp437_tables cp437_make_tables()
{
    cp437_tables t{};
    for (int c = 0; c < 0x80; ++c)
        t.glyph[c] = c < 0x20 ? cp437_controls[c] : static_cast<std::uint32_t>(c);
    t.glyph[0x7F] = cp437_house;
    for (int c = 0x80; c < 0x100; ++c)
        t.glyph[c] = cp437_upper[c - 0x80];
    for (int c = 1; c < 0x100; ++c) {
        std::uint32_t code = t.glyph[c];
        if (code != static_cast<std::uint32_t>(c))
            t.reverse[t.reverse_count++] = {code, static_cast<unsigned char>(c)};
    }
    std::sort(t.reverse, t.reverse + t.reverse_count);
    return t;
}

constexpr cp437_tables tables = cp437_make_tables();

constexpr unsigned char cp437_bom[3] = {0xEF, 0xBB, 0xBF};

// What a character of a UTF-8 notes file reads as (see cp437_utf8_stream); a field or a list
// line read as UTF-8 reads the same, so that no glyph in it acts as a line feed.
unsigned char cp437_notes_byte(const cp437_char& c)
{
    if (c.status != cp437_status::ok)
        return c.byte;
    if (c.code_point == '\t' || c.code_point == 0xA0)
        return ' ';
    if (c.byte == '\n' && c.code_point != '\n')
        return cp437_line_feed_glyph;
    return c.byte;
}

// Keeps at least 4 bytes ahead, a whole character, unless the file ends first. False on a
// read error.
bool cp437_stream_fill(cp437_stream_state& s)
{
    if (s.end - s.start >= 4 || s.drained)
        return true;
    std::memmove(s.buffer, s.buffer + s.start, s.end - s.start);
    s.end -= s.start;
    s.start = 0;
    while (s.end < 4 && !s.drained) {
        std::size_t got = std::fread(s.buffer + s.end, 1, sizeof s.buffer - s.end, s.raw);
        s.end += got;
        if (got == 0) {
            s.drained = true;
            if (std::ferror(s.raw))
                return false;
        }
    }
    return true;
}

// How far bytes, up to length, show a line to be UTF-8: invalid somewhere (not_utf8), valid to
// its line feed (utf8), or valid to where they end, with used telling how many bytes whole
// characters took (more; at_end says nothing follows them, which makes an unended last line
// valid when all of it was used).
enum class cp437_verdict { not_utf8, utf8, more };

cp437_verdict cp437_scan_line(const unsigned char* bytes, std::size_t length, bool at_end,
                              std::size_t& used)
{
    used = 0;
    while (used < length) {
        if (bytes[used] == '\n')
            return cp437_verdict::utf8;
        cp437_char c = cp437_from_utf8(bytes + used, length - used);
        if (c.status == cp437_status::invalid)
            return cp437_verdict::not_utf8;
        if (c.status == cp437_status::incomplete)
            return at_end ? cp437_verdict::not_utf8 : cp437_verdict::more;
        used += c.length;
    }
    return at_end ? cp437_verdict::utf8 : cp437_verdict::more;
}

// Whether the line is UTF-8 from s.start to its end. A line that goes on past the bytes read
// ahead is read on from the file, which is then put back where it was: a line of any length
// is judged whole in bounded memory, and only a line holding a byte of 0x80 or more is looked
// at at all. A file that cannot be put back ends where the bytes read ahead end.
bool cp437_rest_is_utf8(cp437_stream_state& s)
{
    std::size_t used = 0;
    cp437_verdict verdict =
        cp437_scan_line(s.buffer + s.start, s.end - s.start, s.drained, used);
    if (verdict != cp437_verdict::more)
        return verdict == cp437_verdict::utf8;
    std::fpos_t back;
    if (std::fgetpos(s.raw, &back) != 0)
        return false;
    unsigned char ahead[4096];
    std::size_t kept = s.end - s.start - used;  // the start of a character, at most 3 bytes
    std::memcpy(ahead, s.buffer + s.start + used, kept);
    while (verdict == cp437_verdict::more) {
        std::size_t got = std::fread(ahead + kept, 1, sizeof ahead - kept, s.raw);
        verdict = cp437_scan_line(ahead, kept + got, got == 0, used);
        kept = kept + got - used;
        std::memmove(ahead, ahead + used, kept);
    }
    std::clearerr(s.raw);
    if (std::fsetpos(s.raw, &back) != 0)
        s.drained = true;
    return verdict == cp437_verdict::utf8;
}

// In a stream read by line, the next byte of a line read as it stands, or of one still ASCII;
// false when the byte is the first of a line read as UTF-8, which the caller decodes.
bool cp437_line_byte(cp437_stream_state& s, unsigned char& byte)
{
    byte = s.buffer[s.start];
    if (s.line == cp437_line::undecided && byte >= 0x80)
        s.line = cp437_rest_is_utf8(s) ? cp437_line::utf8 : cp437_line::as_is;
    if (s.line == cp437_line::utf8)
        return false;
    if (byte == '\n')
        s.line = cp437_line::undecided;
    s.glyph_cr = false;
    ++s.start;
    return true;
}

}  // namespace

cp437_stream_state* cp437_stream_new(std::FILE* raw, bool by_line)
{
    return new cp437_stream_state{
        raw, {}, 0, 0, false, false, false, by_line, cp437_line::undecided};
}

std::FILE* cp437_utf8_stream(std::FILE* raw)
{
    return cp437_stream_open(cp437_stream_new(raw, false));
}

std::FILE* cp437_lines_stream(std::FILE* raw)
{
    return cp437_stream_open(cp437_stream_new(raw, true));
}

ssize_t cp437_stream_read(void* cookie, char* out, std::size_t size)
{
    auto& s = *static_cast<cp437_stream_state*>(cookie);
    std::size_t made = 0;
    while (made < size) {
        if (!cp437_stream_fill(s))
            return -1;
        if (s.start == s.end)
            break;
        if (!s.started) {
            s.started = true;
            if (s.end - s.start >= sizeof cp437_bom &&
                std::memcmp(s.buffer + s.start, cp437_bom, sizeof cp437_bom) == 0)
                s.start += sizeof cp437_bom;
            continue;
        }
        unsigned char byte;
        if (s.by_line && cp437_line_byte(s, byte)) {
            out[made++] = static_cast<char>(byte);
            continue;
        }
        // With at least 4 bytes ahead, or the file at its end, a character is never cut short
        // by the buffer, only by the file.
        cp437_char c = cp437_from_utf8(s.buffer + s.start, s.end - s.start);
        byte = cp437_notes_byte(c);
        if (byte == '\n' && s.glyph_cr) {
            out[made++] = '\r';  // the line feed is taken on the next round
            s.glyph_cr = false;
            continue;
        }
        s.glyph_cr = byte == '\r' && c.code_point != '\r';
        if (c.code_point == '\n')
            s.line = cp437_line::undecided;
        out[made++] = static_cast<char>(byte);
        s.start += c.length;
    }
    return static_cast<ssize_t>(made);
}

int cp437_stream_close(void* cookie)
{
    auto* s = static_cast<cp437_stream_state*>(cookie);
    int status = std::fclose(s->raw);
    delete s;
    return status;
}

std::uint32_t cp437_code_point(unsigned char c)
{
    return tables.glyph[c];
}

int cp437_byte(std::uint32_t code_point)
{
    if (code_point < 0x80)
        return static_cast<int>(code_point);
    const std::pair<std::uint32_t, unsigned char>* begin = tables.reverse;
    const std::pair<std::uint32_t, unsigned char>* end = begin + tables.reverse_count;
    const auto* at =
        std::lower_bound(begin, end, std::make_pair(code_point, 0),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return at != end && at->first == code_point ? at->second : -1;
}

cp437_char cp437_from_utf8(const unsigned char* bytes, std::size_t length)
{
    unsigned char lead = bytes[0];
    if (lead < 0x80)
        return {cp437_status::ok, 1, lead, lead};
    std::size_t need;
    std::uint32_t code;
    unsigned char low = 0x80;  // the range the next byte must lie in
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return {cp437_status::invalid, 1, 0, '?'};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= length)
            return {cp437_status::incomplete, i, 0, '?'};
        if (bytes[i] < low || bytes[i] > high)
            return {cp437_status::invalid, i, 0, '?'};
        low = 0x80;
        high = 0xBF;
        code = (code << 6) | (bytes[i] & 0x3Fu);
    }
    int byte = cp437_byte(code);
    if (byte < 0)
        return {cp437_status::lacking, need + 1, code, '?'};
    return {cp437_status::ok, need + 1, code, static_cast<unsigned char>(byte)};
}

std::string cp437_text_from_either(const char* text, std::size_t length)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t used = 0;
    bool high = std::find_if(bytes, bytes + length, [](unsigned char c) { return c >= 0x80; }) !=
                bytes + length;
    if (!high || cp437_scan_line(bytes, length, true, used) != cp437_verdict::utf8)
        return std::string(text, length);
    std::string out;
    for (std::size_t at = 0; at < length;) {
        cp437_char c = cp437_from_utf8(bytes + at, length - at);
        out += static_cast<char>(cp437_notes_byte(c));
        at += c.length;
    }
    return out;
}

std::string cp437_text_from_utf8(const char* text)
{
    std::string out;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    std::size_t left = std::strlen(text);
    while (left > 0) {
        cp437_char c = cp437_from_utf8(at, left);
        out += static_cast<char>(c.byte);
        at += c.length;
        left -= c.length;
    }
    return out;
}
