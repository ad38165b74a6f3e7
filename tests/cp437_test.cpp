// Code page 437 from UTF-8: the characters it has, lacks and the bytes that are no UTF-8, one
// by one and through the stream the door reads UTF-8 notes with, whatever its reads split; text
// and lines that may be written in either; and the door's built-in table held against the C
// library's, where it has one.
#include "door/base/cp437.h"

#include <gtest/gtest.h>
#if __has_include(<iconv.h>)  // not in Windows' C library
#include <iconv.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST(Cp437, OneCharacterAtATime)
{
    struct row {
        const char* utf8;
        cp437_status status;
        std::size_t length;
        unsigned char byte;
    } rows[] = {
        {"A", cp437_status::ok, 1, 'A'},
        {"\x1b", cp437_status::ok, 1, 0x1B},              // control characters read as themselves
        {"\xc3\xa9", cp437_status::ok, 2, 0x82},          // e acute
        {"\xe2\x95\x94", cp437_status::ok, 3, 0xC9},      // a box corner
        {"\xe2\x98\xba", cp437_status::ok, 3, 0x01},      // the smiling face is the glyph of 0x01
        {"\xe2\x8c\x82", cp437_status::ok, 3, 0x7F},      // the house is the glyph of 0x7F
        {"\xc2\xa0", cp437_status::ok, 2, 0xFF},          // no-break space
        {"\xe2\x82\xac", cp437_status::lacking, 3, '?'},  // the euro sign
        {"\xf0\x9f\x98\x80", cp437_status::lacking, 4, '?'},  // beyond the first plane
        {"\xe9", cp437_status::incomplete, 1, '?'},
        {"\xe9t", cp437_status::invalid, 1, '?'},
        {"\xe2\x82z", cp437_status::invalid, 2, '?'},  // the longest valid start is one '?'
        {"\xc0\xaf", cp437_status::invalid, 1, '?'},   // an overlong '/'
        {"\xe0\x80\xaf", cp437_status::invalid, 1, '?'},
        {"\xed\xa0\x80", cp437_status::invalid, 1, '?'},      // a surrogate
        {"\xf4\x90\x80\x80", cp437_status::invalid, 1, '?'},  // past U+10FFFF
        {"\x80", cp437_status::invalid, 1, '?'},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.utf8));
        std::string bytes = r.utf8;
        cp437_char c =
            cp437_from_utf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.length, r.length);
        EXPECT_EQ(c.byte, r.byte);
    }
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_EQ(cp437_byte(cp437_code_point(static_cast<unsigned char>(byte))), byte) << byte;
}

// The door's table is its own, so a sysroot without code page modules still draws boxes; where
// the C library does have code page 437, the two must agree on every upper byte.
#if __has_include(<iconv.h>)
TEST(Cp437, UpperHalfMatchesTheCLibrary)
{
    iconv_t cd =
        iconv_open(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-32LE" : "UTF-32BE", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        GTEST_SKIP() << "this C library has no code page 437";
    for (int c = 0x80; c < 0x100; ++c) {
        char in = static_cast<char>(c);
        char out[4];
        char* in_at = &in;
        char* out_at = out;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof out;
        ASSERT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<std::size_t>(-1))
            << c;
        ASSERT_EQ(out_left, 0u) << c;
        std::uint32_t code;
        std::memcpy(&code, out, sizeof code);
        EXPECT_EQ(cp437_code_point(static_cast<unsigned char>(c)), code) << std::hex << c;
    }
    iconv_close(cd);
}
#endif

// Reads all of stream in reads of chunk bytes, and closes it.
std::string read_stream(std::FILE* stream, std::size_t chunk)
{
    std::setvbuf(stream, nullptr, _IONBF, 0);
    std::string got;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, chunk, stream)) > 0)
        got.append(buffer, n);
    EXPECT_FALSE(std::ferror(stream));
    EXPECT_EQ(std::fclose(stream), 0);
    return got;
}

// The stream gets reads of every size, so characters and the byte-order mark fall across
// the ends of its buffer.
TEST(Cp437, StreamReadsUtf8AsCodePage437)
{
    std::string text = "\xef\xbb\xbfZo\xc3\xab pays 5 \xe2\x82\xac\n";
    std::string expected = "Zo\x89 pays 5 ?\n";
    // The glyphs of the bytes the reader acts on: ◙ is no line feed, a line end after ♪ reads
    // as CR LF (the reader joins that CR, not ♪), and a tab and a no-break space read as a
    // space so that 0x09 keeps ○ and 0xFF can carry ◙.
    text += "\xe2\x97\x99\xe2\x99\xaa\n\xe2\x99\xaa\r\n\r\n\t\xc2\xa0\xe2\x97\x8b\n";
    expected += "\xff\r\r\n\r\r\n\r\n  \x09\n";
    std::string block;
    for (int i = 0; i < 2000; ++i)
        block +=
            "\xc3\xa9\xe2\x95\x94"
            "a";
    text += block + "\xe2\x82";  // ends inside a character
    for (int i = 0; i < 2000; ++i)
        expected +=
            "\x82\xc9"
            "a";
    expected += "?";
    for (std::size_t chunk : {1, 2, 3, 7, 4096, 65536}) {
        SCOPED_TRACE(chunk);
        std::FILE* raw = std::tmpfile();
        ASSERT_NE(raw, nullptr);
        std::fwrite(text.data(), 1, text.size(), raw);
        std::rewind(raw);
        std::FILE* stream = cp437_utf8_stream(raw);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(read_stream(stream, chunk), expected);
    }
    EXPECT_EQ(cp437_text_from_utf8("Zo\xc3\xab"), "Zo\x89");
}

// A field a BBS wrote: UTF-8 only when all of it is valid UTF-8 and some byte is 0x80 or more.
TEST(Cp437, TextInEitherEncodingReadsAsCodePage437)
{
    struct row {
        std::string text;
        std::string read;
    } rows[] = {
        {"\xc3\x89mile Zola", "\x90mile Zola"},       // UTF-8
        {"\x90mile Zola", "\x90mile Zola"},            // code page 437
        {"Ann Smith", "Ann Smith"},
        {"\xc9\xcd\xbb", "\xc9\xcd\xbb"},              // box drawing: no UTF-8
        {"\xe2\x82\xac Smith", "? Smith"},            // a character code page 437 lacks
        {"\xc3\x89mile \x90", "\xc3\x89mile \x90"},    // UTF-8, then a byte that is none
        {"\xc3\x89mile \xc3", "\xc3\x89mile \xc3"},    // ends inside a character
        {"A\xe2\x97\x99" "B", "A\xff" "B"},          // ◙ ends no line, as in the notes
        {"", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.text));
        EXPECT_EQ(cp437_text_from_either(r.text.data(), r.text.size()), r.read);
    }
}

// Each line by itself, a line longer than the stream's buffer too: one whose byte that is no
// UTF-8 comes thousands of bytes after its first accent is read as it stands, whole.
TEST(Cp437, LinesStreamReadsEachLineInItsOwnEncoding)
{
    std::string long_ascii(10000, 'a');
    std::string text = "\xef\xbb\xbf\xc3\xa9mile zola\n\x90MILE ZOLA\r\n";
    std::string expected = "\x82mile zola\n\x90MILE ZOLA\r\n";
    text += "\xc3\xa9" + long_ascii + "\xe9\n";  // code page 437 after all
    expected += "\xc3\xa9" + long_ascii + "\xe9\n";
    text += "\xc3\xa9" + long_ascii + "\xc3\xa9\n";  // UTF-8 to its end
    expected += "\x82" + long_ascii + "\x82\n";
    text += "\xe2\x99\xaa\n";  // ♪ before a line end, as in the notes
    expected += "\r\r\n";
    text += "Z\xc3\xa9";  // an unended last line
    expected += "Z\x82";
    for (std::size_t chunk : {1, 7, 4096, 65536}) {
        SCOPED_TRACE(chunk);
        std::FILE* raw = std::tmpfile();
        ASSERT_NE(raw, nullptr);
        std::fwrite(text.data(), 1, text.size(), raw);
        std::rewind(raw);
        std::FILE* stream = cp437_lines_stream(raw);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(read_stream(stream, chunk), expected);
    }
}

}  // namespace
