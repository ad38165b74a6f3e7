// The glyph table: the bytes that show each code page 437 character on the caller's terminal,
// as they are or in UTF-8, and the stand-ins for bytes a terminal would act on.
#include "door/screen/writer.h"

#include "door/base/cp437.h"

#include <cstdint>

namespace {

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

}  // namespace

// Control bytes never reach the terminal, which would act on them (BEL rings, BS and HT
// move, ESC starts a sequence, ^V ^Y ^L are AVATAR commands). Drawn in UTF-8 they show their
// code page 437 glyph; in code page 437 the byte itself is the danger, so they show '?'. A
// tab and a NUL are blank on a PC screen and become spaces either way, except that notes read
// from UTF-8 hold no tabs (they read as spaces) and carry the glyph there in 0x09, and carry
// the line feed's glyph in 0xFF (door/base/cp437.h): both show as those glyphs, or '?'.
void screen_glyph_load(const screen_options& options)
{
    for (int c = 0; c < 256; ++c) {
        screen_model.glyph[c][0] = static_cast<char>(c);
        screen_model.glyph_length[c] = 1;
    }
    if (options.utf8) {
        for (int c = 1; c < 256; ++c)
            glyph_set_code_point(static_cast<unsigned char>(c),
                                 cp437_code_point(static_cast<unsigned char>(c)));
    }
    if (options.notes_utf8) {
        if (options.utf8) {
            glyph_set_code_point(cp437_line_feed_glyph, cp437_code_point('\n'));
        } else {
            screen_model.glyph[cp437_line_feed_glyph][0] = '?';
            screen_model.glyph_length[cp437_line_feed_glyph] = 1;
        }
    }
}

unsigned char screen_glyph_stand_in(unsigned char c)
{
    if (c == 0 || (c == '\t' && !screen_model.options.notes_utf8))
        return ' ';
    if (c < 0x20 || c == 0x7F)
        return screen_model.options.utf8 ? c : '?';
    return c;
}
