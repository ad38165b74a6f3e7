// The glyph table: the bytes that show each code page 437 character on the caller's terminal,
// as they are or in UTF-8, and the stand-ins for bytes a terminal would act on.
#include "door/screen/writer.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>

namespace {

// The glyphs code page 437 shows for its control bytes 1..31, as code points.
constexpr std::uint16_t cp437_controls[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr std::uint16_t cp437_house = 0x2302;  // the glyph of 0x7F

void glyph_set_code_point(unsigned char c, std::uint32_t code)
{
    char* g = screen_model.glyph[c];
    if (code < 0x80) {
        g[0] = static_cast<char>(code);
        screen_model.glyph_length[c] = 1;
    } else if (code < 0x800) {
        g[0] = static_cast<char>(0xC0 | (code >> 6));
        g[1] = static_cast<char>(0x80 | (code & 0x3F));
        screen_model.glyph_length[c] = 2;
    } else {
        g[0] = static_cast<char>(0xE0 | (code >> 12));
        g[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        g[2] = static_cast<char>(0x80 | (code & 0x3F));
        screen_model.glyph_length[c] = 3;
    }
}

// Fills the upper half from iconv's code page 437; a character it cannot give, or no iconv at
// all, goes out as '?' so the stream stays valid UTF-8.
void glyph_load_upper_half()
{
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (int c = 0x80; c < 0x100; ++c) {
        screen_model.glyph[c][0] = '?';
        screen_model.glyph_length[c] = 1;
        if (cd == reinterpret_cast<iconv_t>(-1))
            continue;
        char in = static_cast<char>(c);
        char utf8[4];
        char* in_at = &in;
        char* out_at = utf8;
        std::size_t in_left = 1;
        std::size_t out_left = sizeof utf8;
        if (iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) &&
            in_left == 0 && out_left < sizeof utf8) {
            std::memcpy(screen_model.glyph[c], utf8, sizeof utf8 - out_left);
            screen_model.glyph_length[c] = static_cast<unsigned char>(sizeof utf8 - out_left);
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
}

}  // namespace

// Control bytes never reach the terminal, which would act on them (BEL rings, BS and HT
// move, ESC starts a sequence, ^V ^Y ^L are AVATAR commands). Drawn in UTF-8 they show their
// code page 437 glyph; in code page 437 the byte itself is the danger, so they show '?'. A
// tab and a NUL are blank on a PC screen and become spaces either way.
void screen_glyph_load(bool utf8)
{
    for (int c = 0; c < 256; ++c) {
        screen_model.glyph[c][0] = static_cast<char>(c);
        screen_model.glyph_length[c] = 1;
    }
    if (!utf8)
        return;
    for (int c = 1; c < 32; ++c)
        glyph_set_code_point(static_cast<unsigned char>(c), cp437_controls[c]);
    glyph_set_code_point(0x7F, cp437_house);
    glyph_load_upper_half();
}

unsigned char screen_glyph_stand_in(unsigned char c)
{
    if (c == 0 || c == '\t')
        return ' ';
    if (c < 0x20 || c == 0x7F)
        return screen_model.options.utf8 ? c : '?';
    return c;
}
