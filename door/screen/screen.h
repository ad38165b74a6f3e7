// What the caller's screen shows and the bytes that bring it there. The host hands every
// drawing call to this model; at each flush (a pause, a key wait, the end) it sends only what
// changed since the last flush, in the cheapest order and with the shortest codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the caller's terminal speaks, as the drop file says.
enum class emulation : std::uint8_t { ascii, ansi, avatar };

struct screen_options {
    emulation emu;            // ANSI, AVATAR/0 or plain ASCII (no colours, no moves)
    bool utf8;                // send code page 437 glyphs as UTF-8
    bool bright_codes;        // ANSI on a local console: bright colours by SGR 90-97, not bold
    bool notes_utf8 = false;  // notes read from UTF-8: 0x09 and 0xFF show the glyphs they carry
};

// The caller's screen is unknown; the codes of the emulation are chosen here, once.
void screen_start(const screen_options& options);
// Whether a terminal of this emulation can position the cursor, as its codes declare.
bool screen_positions(emulation emu);
// Printed at the cursor: a line feed moves to the next line, a CR to column 1, a form feed
// clears the screen; any other byte is a character.
void screen_text(const char* text, std::size_t length);
// The same for data (a note, a name): only a line feed acts, a CR or a form feed shows its
// glyph like any other control byte.
void screen_data(const char* text, std::size_t length);
void screen_put(unsigned char c);       // one character at the cursor, whatever its byte
void screen_color(int color);           // PC colour 0..15 on black
void screen_move(int column, int row);  // from 1, clamped to 80 by 25
// Appends to out the bytes that make the caller's screen show what was drawn. place_cursor:
// the terminal's cursor must end where the drawing cursor is (a key wait, the end); without
// it (a pause) the cursor may be left wherever the last cell put it.
void screen_flush(std::string& out, bool place_cursor = true);
// For measuring: the fewest bytes the next flush could send under this writer's codes and
// moves, over every order of the changed cells (up to twelve; a bound from below beyond),
// found by the same planning as the flush. Sends and changes nothing.
std::size_t screen_flush_floor(bool place_cursor);
// Appends the bytes that hand the terminal back in its usual colours.
void screen_finish(std::string& out);
// Appends the bytes that clear the caller's screen and leave it in its usual colours with the
// cursor home, whatever was drawn since the last flush: for a run cut short.
void screen_abandon(std::string& out);
