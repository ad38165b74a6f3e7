// A caller's terminal that speaks AVATAR/0, as far as the door speaks it, since libvterm
// knows none of it. It takes bytes as they come (a command may be split across reads), wraps
// as soon as the last column is written, as ANSI-BBS terminals do, and keeps the bytes a real
// terminal would have acted on unasked.
#pragma once

#include <cstdint>
#include <string>

struct avatar_cell {
    std::uint32_t ch;  // the byte shown
    int color;         // foreground 0..15
    int background;    // 0..7
};

struct avatar_screen {
    avatar_cell cells[25][80];
    int column;           // of the cursor, from 1
    int row;              // from 1
    int attribute;        // foreground | background << 4
    std::string pending;  // a ^V or ^Y command still missing some of its bytes
    std::string faults;   // control bytes and commands no AVATAR/0 terminal should be sent
};

// Blank in the attribute's colours, the cursor home.
void avatar_screen_reset(avatar_screen& screen, int attribute);
void avatar_screen_feed(avatar_screen& screen, const std::string& bytes);
// A row's characters (from 1), trailing blanks removed.
std::string avatar_screen_row(const avatar_screen& screen, int row);
