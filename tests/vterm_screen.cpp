// Feeds bytes to libvterm and reads its cells back as characters and PC colours.
#include "tests/vterm_screen.h"

#include <vterm.h>

namespace {

// libvterm numbers colours in ANSI order; the door speaks PC order.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

VTermScreenCell cell_at(const vterm_screen& screen, int column, int row)
{
    VTermScreenCell cell{};
    VTermPos pos{row - 1, column - 1};
    vterm_screen_get_cell(vterm_obtain_screen(screen.vt), pos, &cell);
    return cell;
}

void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Where the bytes 0x80-0xFF of a byte-per-character stream are kept in libvterm's cells.
constexpr std::uint32_t byte_plane = 0xE000;

}  // namespace

vterm_screen vterm_screen_open(bool utf8, int rows, int columns)
{
    vterm_screen screen{vterm_new(rows, columns), rows, columns, !utf8};
    vterm_set_utf8(screen.vt, 1);
    VTermState* state = vterm_obtain_state(screen.vt);
    vterm_state_set_bold_highbright(state, 1);
    VTermScreen* vs = vterm_obtain_screen(screen.vt);
    vterm_screen_reset(vs, 1);
    return screen;
}

void vterm_screen_close(vterm_screen& screen)
{
    if (screen.vt != nullptr)
        vterm_free(screen.vt);
    screen.vt = nullptr;
}

void vterm_screen_feed(vterm_screen& screen, const std::string& bytes)
{
    if (!screen.bytes) {
        vterm_input_write(screen.vt, bytes.data(), bytes.size());
        return;
    }
    std::string utf8;
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            utf8 += c;
        else
            append_utf8(utf8, byte_plane + byte);
    }
    vterm_input_write(screen.vt, utf8.data(), utf8.size());
}

std::uint32_t vterm_screen_char(const vterm_screen& screen, int column, int row)
{
    VTermScreenCell cell = cell_at(screen, column, row);
    std::uint32_t c = cell.chars[0];
    if (screen.bytes && c >= byte_plane + 0x80 && c <= byte_plane + 0xFF)
        return c - byte_plane;
    return c == 0 ? ' ' : c;
}

int vterm_screen_color(const vterm_screen& screen, int column, int row)
{
    VTermScreenCell cell = cell_at(screen, column, row);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
        return cell.attrs.bold ? 15 : 7;
    if (!VTERM_COLOR_IS_INDEXED(&cell.fg))
        return -1;
    int index = cell.fg.indexed.idx;
    if (index >= 16)
        return -1;
    int pc = ansi_to_pc[index & 7] | (index & 8);
    return pc;
}

int vterm_screen_background(const vterm_screen& screen, int column, int row)
{
    VTermScreenCell cell = cell_at(screen, column, row);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
        return 0;
    if (!VTERM_COLOR_IS_INDEXED(&cell.bg) || cell.bg.indexed.idx >= 8)
        return -1;
    return ansi_to_pc[cell.bg.indexed.idx];
}

std::string vterm_screen_row(const vterm_screen& screen, int row)
{
    std::string out;
    for (int column = 1; column <= screen.columns; ++column)
        append_utf8(out, vterm_screen_char(screen, column, row));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

void vterm_screen_cursor(const vterm_screen& screen, int& column, int& row)
{
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(screen.vt), &pos);
    column = pos.col + 1;
    row = pos.row + 1;
}
