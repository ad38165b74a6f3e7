// A real terminal emulator (libvterm) that reads the door's bytes, so tests compare what a
// caller would see instead of the bytes that got it there.
#pragma once

#include <cstdint>
#include <string>

struct VTerm;

struct vterm_screen {
    VTerm* vt;
    int rows;
    int columns;
    bool bytes;  // each byte is one character: fed to libvterm as a private-use code point
};

// utf8: decode the bytes as UTF-8; otherwise each byte is one character (code page 437 is
// then read back by its byte value; libvterm's own 8-bit mode would drop the high bit and
// take 0x80-0x9F as C1 controls, which a code page 437 terminal shows as letters).
vterm_screen vterm_screen_open(bool utf8, int rows = 25, int columns = 80);
void vterm_screen_close(vterm_screen& screen);
void vterm_screen_feed(vterm_screen& screen, const std::string& bytes);
// The character in a cell (from 1): its Unicode code point, or its byte without UTF-8.
std::uint32_t vterm_screen_char(const vterm_screen& screen, int column, int row);
// The PC colour 0..15 of a cell's foreground (bold counts as bright).
int vterm_screen_color(const vterm_screen& screen, int column, int row);
// The PC colour 0..7 of a cell's background (the default counts as black).
int vterm_screen_background(const vterm_screen& screen, int column, int row);
// A row as UTF-8 text, trailing blanks removed.
std::string vterm_screen_row(const vterm_screen& screen, int row);
void vterm_screen_cursor(const vterm_screen& screen, int& column, int& row);
