// Decodes AVATAR/0: ^V^A colour, ^V^C..^V^F one-cell moves, ^V^G clear to the end of the
// line, ^V^H position, ^Y repeat, ^L clear; CR, LF and BS; everything else is a character.
#include "tests/avatar_screen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int rows = 25;
constexpr int columns = 80;

avatar_cell blank(const avatar_screen& s)
{
    return avatar_cell{' ', 7, (s.attribute >> 4) & 7};
}

void line_feed(avatar_screen& s)
{
    if (s.row < rows) {
        ++s.row;
        return;
    }
    std::memmove(s.cells[0], s.cells[1], sizeof s.cells[0] * (rows - 1));
    std::fill(std::begin(s.cells[rows - 1]), std::end(s.cells[rows - 1]), blank(s));
}

void glyph(avatar_screen& s, unsigned char c)
{
    s.cells[s.row - 1][s.column - 1] = avatar_cell{c, s.attribute & 15, (s.attribute >> 4) & 7};
    if (++s.column > columns) {
        s.column = 1;
        line_feed(s);
    }
}

// Bytes a command takes with its lead: ^V^A attr, ^V^H row column, ^Y char count.
std::size_t command_length(const std::string& command)
{
    if (command[0] == '\x19')
        return 3;
    if (command.size() < 2)
        return 2;
    return command[1] == '\x01' ? 3 : command[1] == '\x08' ? 4 : 2;
}

void run(avatar_screen& s, const std::string& command)
{
    auto arg = [&](std::size_t i) { return static_cast<unsigned char>(command[i]); };
    if (command[0] == '\x19') {
        for (int n = arg(2); n > 0; --n)
            glyph(s, arg(1));
        return;
    }
    switch (command[1]) {
    case '\x01':
        s.attribute = arg(2);
        break;
    case '\x03':
        s.row = std::max(s.row - 1, 1);
        break;
    case '\x04':
        s.row = std::min(s.row + 1, rows);
        break;
    case '\x05':
        s.column = std::max(s.column - 1, 1);
        break;
    case '\x06':
        s.column = std::min(s.column + 1, columns);
        break;
    case '\x07':
        std::fill(&s.cells[s.row - 1][s.column - 1], std::end(s.cells[s.row - 1]), blank(s));
        break;
    case '\x08':
        s.row = std::clamp(static_cast<int>(arg(2)), 1, rows);
        s.column = std::clamp(static_cast<int>(arg(3)), 1, columns);
        break;
    default:
        s.faults += "^V" + std::to_string(arg(1)) + " ";
    }
}

void take(avatar_screen& s, unsigned char c)
{
    if (!s.pending.empty()) {
        s.pending += static_cast<char>(c);
        if (s.pending.size() == command_length(s.pending)) {
            run(s, s.pending);
            s.pending.clear();
        }
    } else if (c == 0x16 || c == 0x19) {
        s.pending = std::string(1, static_cast<char>(c));
    } else if (c == '\f') {
        // The colour after a clear varies between terminals; this one takes cyan.
        avatar_screen_reset(s, s.attribute);
        s.attribute = 3;
    } else if (c == '\r') {
        s.column = 1;
    } else if (c == '\n') {
        line_feed(s);
    } else if (c == '\b') {
        s.column = std::max(s.column - 1, 1);
    } else if (c < 0x20 || c == 0x7F) {
        s.faults += std::to_string(c) + " ";
    } else {
        glyph(s, c);
    }
}

}  // namespace

void avatar_screen_reset(avatar_screen& screen, int attribute)
{
    screen.attribute = attribute;
    for (auto& row : screen.cells)
        std::fill(std::begin(row), std::end(row), blank(screen));
    screen.column = 1;
    screen.row = 1;
}

void avatar_screen_feed(avatar_screen& screen, const std::string& bytes)
{
    for (char c : bytes)
        take(screen, static_cast<unsigned char>(c));
}

std::string avatar_screen_row(const avatar_screen& screen, int row)
{
    std::string text;
    for (const avatar_cell& cell : screen.cells[row - 1])
        text += static_cast<char>(cell.ch);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}
