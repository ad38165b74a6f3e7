// The notes checker. The bytes of the file are looked at once as they stand (marks, line
// ends, charset), a block at a time, then the file is read twice through the door's own
// opening, count and reader, as the door's draw reads it: once to count the notes, once to
// look at each with the count known. The codes are measured with the door's own expansion, every
// field of the caller filled to its size. Writes nothing but the report.
#include "door/tools/check.h"

#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/log.h"
#include "door/caller/caller.h"
#include "host/host_services.h"
#include "notes/notes.h"
#include "run/state.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int check_note_max = message_size - 1;  // characters a note shows, 69

// Where a finding sorts among those of its line.
enum class check_rank { file, line, bytes, note };

struct check_finding {
    long long line;  // 1.., or 0 for the file as a whole
    check_rank rank;
    std::string text;
};

struct check_state {
    std::vector<check_finding> findings;
    long long sauce_line;  // the line a SAUCE record starts on, 0 if none
};

check_state check;

[[gnu::format(printf, 1, 2)]] std::string check_format(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// What the bytes of a SAUCE record hold would only repeat that it is there; how the lines
// read still matters, since the record is read as part of them.
void check_add(long long line, check_rank rank, std::string text)
{
    if (check.sauce_line != 0 && line >= check.sauce_line &&
        (rank == check_rank::bytes || rank == check_rank::note))
        return;
    check.findings.push_back({line, rank, std::move(text)});
}

// "1 character", "2 characters".
std::string check_count(long long n, const char* noun)
{
    return check_format("%lld %s%s", n, noun, n == 1 ? "" : "s");
}

// A regular file, opened for the look at its bytes; a FIFO or a device is refused before it
// is read, so the checker never waits on one.
bool check_open(const char* path, int& fd, std::string& error)
{
    std::string why;
    if (files_open_regular(path, fd, why))
        return true;
    error = door_shown(path) + ": " + why;
    return false;
}

// ---- the bytes as they stand

// A SAUCE record is 128 bytes at the very end, after an optional comment block and the
// end-of-file byte 0x1A that ANSI editors write before it. tail is the end of the file, long
// enough for the longest comment; returns where in it the record starts, or its size.
std::size_t check_sauce_start(const std::string& tail)
{
    constexpr std::size_t record = 128;
    std::size_t size = tail.size();
    if (size < record || tail.compare(size - record, 5, "SAUCE") != 0)
        return size;
    std::size_t start = size - record;
    std::size_t comment = 5 + 64 * static_cast<unsigned char>(tail[start + 104]);
    if (comment > 5 && start >= comment && tail.compare(start - comment, 5, "COMNT") == 0)
        start -= comment;
    if (start > 0 && tail[start - 1] == '\x1a')
        --start;
    return start;
}

// The file's offset at which a SAUCE record starts, or its size when it has none. Only the
// tail is read: a record, its longest comment (255 lines of 64) and the byte before them.
bool check_sauce_offset(int fd, long long size, long long& offset, std::string& error)
{
    constexpr long long longest = 1 + 5 + 64 * 255 + 128;
    long long from = size > longest ? size - longest : 0;
    std::string tail(static_cast<std::size_t>(size - from), '\0');
    std::size_t got = 0;
    if (!files_read_at(fd, from, tail.data(), tail.size(), got, error))
        return false;
    tail.resize(got);
    offset = from + static_cast<long long>(check_sauce_start(tail));
    return true;
}

// Looks at the file's first bytes for a byte-order mark. Returns where the text starts:
// after a UTF-8 one, which the UTF-8 reading drops.
std::size_t check_marks(const char* start, std::size_t size, bool utf8)
{
    std::string_view bytes(start, size < 3 ? size : 3);
    std::size_t from = 0;
    if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0) {
        if (!utf8)
            check_add(1, check_rank::file,
                      "a UTF-8 byte-order mark starts the file: the first note shows it as three "
                      "characters; save the file without it, or use --notes-charset=utf8");
        from = 3;
    } else if (bytes.compare(0, 2, "\xff\xfe") == 0 || bytes.compare(0, 2, "\xfe\xff") == 0) {
        check_add(1, check_rank::file,
                  "a UTF-16 byte-order mark starts the file: the door reads single bytes, so "
                  "notes break at NUL bytes and stray glyphs; save the file as UTF-8 or code "
                  "page 437");
    }
    return from;
}

// The SAUCE record's finding, once the scan knows the line it starts on.
void check_sauce(long long line, long long bytes)
{
    check.sauce_line = line;
    check_add(line, check_rank::file,
              check_format("a SAUCE record (an ANSI editor's title block, %lld bytes) ends the "
                           "file: the door reads it as note text; save the file without it",
                           bytes));
}

// The characters a line's bytes can hold that the door reads otherwise than an editor
// shows them, each counted per line and reported in one finding.
enum check_odd_kind {
    check_foreign,  // UTF-8 characters in a code page 437 file
    check_lacking,  // characters code page 437 lacks, in a UTF-8 file
    check_invalid,  // bytes that are not UTF-8, in a UTF-8 file
    check_control,  // control characters, in a UTF-8 file
    check_glyph,    // glyphs of control bytes, in a UTF-8 file
    check_odd_kinds
};

struct check_odd_text {
    const char* what;    // how the finding starts
    const char* noun;    // what it counts
    bool code_point;     // the first is named by its code point, otherwise by its first byte
    const char* effect;  // what the door shows instead
};

constexpr check_odd_text check_odd_texts[check_odd_kinds] = {
    {"bytes that read as UTF-8", "character", true,
     "show as 2 to 4 code page 437 characters each; if the file is UTF-8, use "
     "--notes-charset=utf8"},
    {"characters code page 437 lacks", "character", true, "show as ?"},
    {"bytes that are not UTF-8", "sequence", false, "show as ?"},
    {"control characters", "character", true,
     "are never obeyed: a UTF-8 terminal shows their code page 437 glyphs, a code page 437 one "
     "shows ?"},
    {"glyphs of control bytes", "glyph", true,
     "show on a UTF-8 terminal only: a code page 437 one would act on their bytes, so it shows ?"},
};

struct check_odd {
    long long count;
    std::uint32_t first;  // the first one's code point, or its first byte
    long long column;     // where the first one stands
};

// What one line's bytes hold that the door reads otherwise than an editor shows them.
struct check_line_bytes {
    long long lone_cr;               // CRs with no line feed after them
    bool tab;                        // a tab, in a UTF-8 file, which reads it as a space
    check_odd odd[check_odd_kinds];  // by check_odd_kind
};

void check_odd_add(check_odd& odd, std::uint32_t first, long long column)
{
    if (odd.count++ == 0) {
        odd.first = first;
        odd.column = column;
    }
}

// "(U+00E9 at column 4)" for one, "(3 characters, the first U+00E9 at column 4)" for more.
std::string check_which(long long n, const char* noun, const std::string& first, long long column)
{
    if (n == 1)
        return check_format("(%s at column %lld)", first.c_str(), column);
    return check_format("(%s, the first %s at column %lld)", check_count(n, noun).c_str(),
                        first.c_str(), column);
}

void check_report_line_bytes(long long line, const check_line_bytes& b)
{
    if (b.lone_cr > 0)
        check_add(
            line, check_rank::bytes,
            check_format("a CR alone ends a line here%s: the door sees no line end there "
                         "and runs the lines into one",
                         b.lone_cr == 1 ? "" : check_format(" (%lld times)", b.lone_cr).c_str()));
    if (b.tab)
        check_add(line, check_rank::bytes, "a tab shows as one blank");
    for (int kind = 0; kind < check_odd_kinds; ++kind) {
        const check_odd& odd = b.odd[kind];
        const check_odd_text& text = check_odd_texts[kind];
        if (odd.count == 0)
            continue;
        std::string first =
            text.code_point ? check_format("U+%04X", odd.first) : check_format("0x%02X", odd.first);
        check_add(line, check_rank::bytes,
                  std::string(text.what) + " " +
                      check_which(odd.count, text.noun, first, odd.column) + " " + text.effect);
    }
}

// Where the look at the bytes stands; it goes block by block, so memory stays the same
// whatever the file's size.
struct check_scan {
    long long line;    // from 1
    long long column;  // of the next character, from 1, counting characters as read
    check_line_bytes b;
};

// Looks at the bytes of one block: lone CRs, and UTF-8 where the door reads code page 437,
// or what code page 437 cannot hold where it reads UTF-8. Unless the block is the last, it
// stops short of its final 3 bytes, which may start a UTF-8 character or hold the CR of a
// CR LF; returns how many bytes it looked at.
std::size_t check_bytes(check_scan& scan, const unsigned char* bytes, std::size_t to, bool last,
                        bool utf8)
{
    check_line_bytes& b = scan.b;
    std::size_t i = 0;
    while (i < to && (last || to - i > 3)) {
        unsigned char c = bytes[i];
        if (c == '\n') {
            check_report_line_bytes(scan.line, b);
            b = check_line_bytes{};
            ++scan.line;
            scan.column = 1;
            ++i;
            continue;
        }
        if (c == '\r' && (i + 1 == to || bytes[i + 1] != '\n'))
            ++b.lone_cr;
        if (utf8 && c == '\t')
            b.tab = true;
        else if (utf8 && ((c < 0x20 && c != '\r' && c != '\0') || c == 0x7F))
            check_odd_add(b.odd[check_control], c, scan.column);
        std::size_t length = 1;
        if (c >= 0x80) {
            cp437_char got = cp437_from_utf8(bytes + i, to - i);
            bool valid = got.status == cp437_status::ok || got.status == cp437_status::lacking;
            bool glyph = got.status == cp437_status::ok && (got.byte < 0x20 || got.byte == 0x7F);
            if (!utf8 && valid) {
                check_odd_add(b.odd[check_foreign], got.code_point, scan.column);
                scan.column += static_cast<long long>(got.length) - 1;  // each byte a character
            } else if (utf8 && glyph) {
                check_odd_add(b.odd[check_glyph], got.code_point, scan.column);
            } else if (utf8 && got.status == cp437_status::lacking) {
                check_odd_add(b.odd[check_lacking], got.code_point, scan.column);
            } else if (utf8 && !valid) {
                check_odd_add(b.odd[check_invalid], c, scan.column);
            }
            if (valid || utf8)
                length = got.length;
        }
        i += length;
        ++scan.column;
    }
    return i;
}

// The look at the bytes as they stand: the marks at the start, the lines' bytes, and a
// SAUCE record at the end, which is left out of the lines. False with error set on a read
// error.
bool check_file_bytes(const std::string& shown, int fd, bool utf8, std::string& error)
{
    struct stat info {};
    long long sauce = 0;
    std::string why;
    if (fstat(fd, &info) != 0)
        why = std::strerror(errno);
    if (!why.empty() || !check_sauce_offset(fd, info.st_size, sauce, why)) {
        error = shown + ": cannot read: " + why;
        return false;
    }
    static unsigned char block[1 << 16];
    std::size_t held = 0;  // bytes at the start of block not yet looked at
    long long offset = 0;  // of the byte after those held
    check_scan scan{1, 1, {}};
    bool first = true;
    for (;;) {
        std::size_t room = sizeof block - held;
        if (static_cast<long long>(room) > sauce - offset)
            room = static_cast<std::size_t>(sauce - offset);
        std::size_t got = 0;
        if (!files_read_at(fd, offset, reinterpret_cast<char*>(block) + held, room, got, why)) {
            error = shown + ": cannot read: " + why;
            return false;
        }
        offset += static_cast<long long>(got);
        held += got;
        bool last = got < room || offset == sauce;
        std::size_t from = 0;
        if (first) {
            from = check_marks(reinterpret_cast<const char*>(block), held, utf8);
            first = false;
        }
        std::size_t looked = from + check_bytes(scan, block + from, held - from, last, utf8);
        std::memmove(block, block + looked, held - looked);
        held -= looked;
        if (last)
            break;
    }
    if (sauce < info.st_size)
        check_sauce(scan.line, info.st_size - sauce);
    check_report_line_bytes(scan.line, scan.b);
    return true;
}

// ---- the notes as the door reads them

// Every field of the caller at its longest, so a code's data is as long as it can be.
void check_fill_longest_caller()
{
    static caller_info caller;
    caller = caller_info{};
    auto fill = [](char* field, std::size_t size) {
        std::memset(field, 'x', size - 1);
        field[size - 1] = '\0';
    };
    fill(caller.name, sizeof caller.name);
    fill(caller.first_name, sizeof caller.first_name);
    fill(caller.alias, sizeof caller.alias);
    fill(caller.voice_phone, sizeof caller.voice_phone);
    fill(caller.data_phone, sizeof caller.data_phone);
    fill(caller.location, sizeof caller.location);
    fill(caller.comment, sizeof caller.comment);
    fill(caller.sysop_name, sizeof caller.sysop_name);
    fill(caller.bbs_name, sizeof caller.bbs_name);
    caller.speed = INT32_MIN;
    caller.birth_month = 255;
    caller.birth_day = 255;
    caller_fill_host_data(caller, "./", true);
}

// How long the door's expansion makes the pair "~letter" at most, or -1 if it is no code.
int check_code_length(char letter)
{
    const char pair[3] = {'~', letter, '\0'};
    const char* expanded = expand_codes(pair);
    if (std::strcmp(expanded, pair) == 0)
        return -1;
    return static_cast<int>(std::strlen(expanded));
}

// The count the door's draw makes, by the door's own count: every piece but the one whose
// reading reaches the end of the file, and but those that start with a NUL byte. False if
// the file cannot be read.
bool check_count_notes(const char* path, long long& count)
{
    static text_reader reader;
    static text_checkpoints marks;  // unused here, but the count fills them
    if (!text_open(reader, path))
        return false;
    count = text_count_pieces(reader, message_size, marks);
    text_close(reader);
    return count >= 0;
}

// One piece as the draw fetches it, the line it belongs to, and where it stands.
struct check_note {
    char text[message_size];  // as read: NUL-terminated, its line feed kept
    int length;               // characters read, the line feed counted
    long long line;
    int column;          // of its first character, from 1
    bool ends_line;      // its last character is the line feed
    long long position;  // 1.. among all pieces; the draw can land on 1..count only
};

void check_note_codes(const check_note& note)
{
    const char* text = strip_line_feeds(note.text);
    std::size_t length = std::strlen(text);
    std::string unknown;
    long long unknown_count = 0;
    bool seen[256] = {};  // letters already named
    long long longest = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '~') {
            ++longest;
            continue;
        }
        if (i + 1 == length) {
            ++longest;
            check_add(note.line, check_rank::note,
                      note.ends_line ? "a tilde ends this note: it shows as written"
                                     : "a tilde ends this note where the line is cut, so it "
                                       "loses its letter and shows as written");
            continue;
        }
        auto letter = static_cast<unsigned char>(text[i + 1]);
        int code = check_code_length(text[i + 1]);
        if (code < 0) {
            if (!seen[letter]) {
                seen[letter] = true;
                std::string pair = "\"~" + door_shown(std::string_view(text + i + 1, 1)) + "\"";
                unknown += unknown.empty() ? pair : ", " + pair;
                ++unknown_count;
            }
            longest += 2;
        } else {
            longest += code;
        }
        ++i;
    }
    if (unknown_count > 0)
        check_add(note.line, check_rank::note,
                  unknown + (unknown_count == 1 ? " is no code: it shows as written"
                                                : " are no codes: they show as written"));
    if (longest > check_note_max)
        check_add(note.line, check_rank::note,
                  check_format("with every field full, its codes make this note up to %lld "
                               "characters long: the door cuts it at %d",
                               longest, check_note_max));
}

// NUL bytes, control bytes and tabs: what the screen does with them instead. A UTF-8 file's
// control characters and tabs are told from the glyphs it reads as the same bytes by the
// look at its bytes, so here they are left to that.
void check_note_bytes(const check_note& note, long long count, bool utf8)
{
    const char* nul = static_cast<const char*>(std::memchr(note.text, '\0', note.length));
    if (nul == note.text) {
        check_add(note.line, check_rank::note,
                  note.position <= count
                      ? "a NUL byte starts this note: it does not count as a note, yet the draw "
                        "can land on it and show an empty one"
                      : "a NUL byte starts this note, which is never shown");
    } else if (nul != nullptr) {
        check_add(note.line, check_rank::note,
                  check_format("a NUL byte at column %lld ends this note early: the door "
                               "shows only its first %d characters",
                               static_cast<long long>(note.column + (nul - note.text)),
                               static_cast<int>(nul - note.text)));
    }
    if (utf8)
        return;
    std::string controls;
    bool tab = false;
    int end = nul != nullptr ? static_cast<int>(nul - note.text) : note.length;
    for (int i = 0; i < end; ++i) {
        auto c = static_cast<unsigned char>(note.text[i]);
        if (c == '\t') {
            tab = true;
        } else if ((c < 0x20 && c != '\n' && c != '\r') || c == 0x7F) {
            std::string name = c == 0x1B ? "ESC" : check_format("0x%02X", c);
            if (controls.find(name) == std::string::npos)
                controls += controls.empty() ? name : ", " + name;
        }
    }
    if (!controls.empty())
        check_add(note.line, check_rank::note,
                  "control bytes (" + controls +
                      ") are never obeyed: a UTF-8 terminal shows their glyphs, a code page 437 "
                      "one shows ?");
    if (tab)
        check_add(note.line, check_rank::note, "a tab shows as one blank");
}

// How a whole line reads: blank, cut into several notes, or ending in a 69-character piece.
void check_line_shape(long long line, int pieces, long long characters, bool last_empty)
{
    if (pieces == 1 && characters == 0)
        check_add(line, check_rank::line, "a blank line counts as a note and shows nothing");
    else if (pieces > 1 && characters == check_note_max)
        check_add(line, check_rank::line,
                  check_format("a line of exactly %d characters brings an empty note after "
                               "it; keep notes to %d",
                               check_note_max, check_note_max - 1));
    else if (pieces > 1)
        check_add(line, check_rank::line,
                  check_format("a line of %lld characters is cut into %d notes%s", characters,
                               pieces, last_empty ? ", the last of them empty" : ""));
}

// Reads every piece again with the count known. Returns how many of those the draw can land
// on show as empty, or -1 if the file cannot be read.
long long check_notes_read(const char* path, long long count, bool utf8)
{
    static text_reader reader;
    if (!text_open(reader, path))
        return -1;
    check_note note{};
    note.line = 1;
    note.column = 1;
    int pieces = 0;            // of the line so far
    long long characters = 0;  // of the line so far, its line feed not counted
    long long empty = 0;
    bool pushed_out = false;  // a note was reported as displaced by NUL-led ones
    const char* raw;
    int length;
    bool crlf;
    while (text_next_piece(reader, message_size, &raw, &length, &crlf)) {
        std::memcpy(note.text, raw, static_cast<std::size_t>(length));
        if (crlf)
            note.text[length - 1] = '\n';
        note.text[length] = '\0';
        note.length = length;
        note.ends_line = note.text[length - 1] == '\n';
        ++note.position;
        if (reader.at_end) {
            check_add(note.line, check_rank::line,
                      pieces == 0 ? std::string("the last line has no line feed, so the door "
                                                "never shows it; end the file with one")
                                  : check_format("the last line has no line feed, so its last "
                                                 "%d characters never show; end the file with one",
                                                 length));
            break;
        }
        if (note.position <= count && strip_line_feeds(note.text)[0] == '\0')
            ++empty;
        if (note.position > count && note.text[0] != '\0' && !pushed_out) {
            pushed_out = true;
            check_add(note.line, check_rank::line,
                      "this note and any after it are never shown: the notes that start with a "
                      "NUL byte take their places in the draw");
        }
        check_note_bytes(note, count, utf8);
        check_note_codes(note);
        ++pieces;
        characters += note.ends_line ? length - 1 : length;
        note.column += length;
        if (note.ends_line) {
            check_line_shape(note.line, pieces, characters, length == 1);
            ++note.line;
            note.column = 1;
            pieces = 0;
            characters = 0;
        }
    }
    bool failed = reader.failed;
    text_close(reader);
    return failed ? -1 : empty;
}

void check_write(const std::string& shown, std::FILE* out)
{
    std::stable_sort(check.findings.begin(), check.findings.end(),
                     [](const check_finding& a, const check_finding& b) {
                         return a.line != b.line ? a.line < b.line : a.rank < b.rank;
                     });
    for (const check_finding& f : check.findings) {
        if (f.line == 0)
            std::fprintf(out, "%s: %s\n", shown.c_str(), f.text.c_str());
        else
            std::fprintf(out, "%s:%lld: %s\n", shown.c_str(), f.line, f.text.c_str());
    }
}

}  // namespace

bool check_notes(const char* path, bool notes_utf8, std::FILE* out, long long& findings,
                 std::string& error)
{
    check = check_state{};
    int fd = -1;
    if (!check_open(path, fd, error))
        return false;
    std::string shown = door_shown(path);  // a path is the sysop's, yet may hold ESC or BEL
    bool read = check_file_bytes(shown, fd, notes_utf8, error);
    close(fd);
    if (!read)
        return false;

    check_fill_longest_caller();
    long long count = 0;
    long long empty = -1;
    if (check_count_notes(path, count))
        empty = check_notes_read(path, count, notes_utf8);
    if (empty < 0) {
        error = shown + ": cannot read";
        return false;
    }
    if (count == 0)
        check_add(0, check_rank::file, "no note counted: the door never shows one");
    check_write(shown, out);
    findings = static_cast<long long>(check.findings.size());
    if (count > 0)
        std::fprintf(out,
                     "%s: %s counted, %lld of them empty; each shows on 1 in %lld (%.3g%%) of "
                     "the runs that show a note\n",
                     shown.c_str(), check_count(count, "note").c_str(), empty, count,
                     100.0 / count);
    else
        std::fprintf(out, "%s: 0 notes counted\n", shown.c_str());
    return true;
}
