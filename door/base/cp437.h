// Code page 437 and Unicode, both ways, from one table: the glyph each byte shows (what the
// screen writer sends a UTF-8 terminal) and the byte each character reads as (notes files
// written in UTF-8, names typed in a UTF-8 locale or written in UTF-8 by a BBS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The code point byte c shows as on a PC screen: the glyphs of the control bytes included
// (0x01 is U+263A), 0 for NUL.
std::uint32_t cp437_code_point(unsigned char c);
// The byte that shows code_point, or -1 when code page 437 lacks it. ASCII reads as itself,
// control characters included; the control bytes' glyphs read as those bytes.
int cp437_byte(std::uint32_t code_point);

enum class cp437_status {
    ok,          // a character code page 437 has
    lacking,     // valid UTF-8 for a character code page 437 lacks: reads as '?'
    invalid,     // not UTF-8: the longest start of a sequence that could be valid reads as one '?'
    incomplete,  // a valid start that the bytes given end in the middle of
};

struct cp437_char {
    cp437_status status;
    std::size_t length;        // bytes taken, at least 1
    std::uint32_t code_point;  // when ok or lacking
    unsigned char byte;        // what the character reads as: its byte, or '?'
};

// The UTF-8 character at the start of bytes (length at least 1). Overlong forms, surrogates
// and code points past U+10FFFF are invalid.
cp437_char cp437_from_utf8(const unsigned char* bytes, std::size_t length);
// A NUL-terminated UTF-8 text as code page 437.
std::string cp437_text_from_utf8(const char* text);
// Text of a file that may be written in either code page 437 or UTF-8 (a drop-file field, a
// line of the exclusion list): read as UTF-8 when it is valid UTF-8 holding a byte of 0x80 or
// more, and as it stands otherwise. Code page 437 text is rarely valid UTF-8: that needs a
// byte of 0xC2-0xF4 (box drawing, Greek, signs) followed by the right number of 0x80-0xBF
// (mostly accented letters). Characters read as in a UTF-8 notes file (cp437_utf8_stream), so
// a glyph of the line feed never ends a line.
std::string cp437_text_from_either(const char* text, std::size_t length);
// A stream that reads raw, a UTF-8 notes file, as code page 437, one byte per character, and
// closes raw when it is closed. A byte-order mark at the very start is dropped. Not seekable.
// Returns nullptr, with raw closed, if the stream cannot be made.
//
// Lines end at the file's own line feeds: the glyphs of the bytes that end a line read so
// that the notes reader never takes them for one. A no-break space and a tab read as a space
// (each shows as one anyway), so 0xFF carries the glyph of the line feed and 0x09 its own
// glyph, and the screen shows them so. The glyph of the CR reads as 0x0D, and where a line
// feed follows it, that line end reads as CR LF, so the reader joins the CR it adds, not the
// glyph, to the line feed.
std::FILE* cp437_utf8_stream(std::FILE* raw);
// The same for a file whose lines may each be written in either code page 437 or UTF-8 (the
// exclusion list): every line is read as cp437_text_from_either reads a text, judged whole
// however long it is, in bounded memory.
std::FILE* cp437_lines_stream(std::FILE* raw);
constexpr unsigned char cp437_line_feed_glyph = 0xFF;  // what the line feed's glyph reads as
