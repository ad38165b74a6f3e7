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

}  // namespace

vterm_screen vterm_screen_open(bool utf8, int rows, int columns)
{
    vterm_screen screen{vterm_new(rows, columns), rows, columns};
    vterm_set_utf8(screen.vt, utf8 ? 1 : 0);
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
    vterm_input_write(screen.vt, bytes.data(), bytes.size());
}

std::uint32_t vterm_screen_char(const vterm_screen& screen, int column, int row)
{
    VTermScreenCell cell = cell_at(screen, column, row);
    return cell.chars[0] == 0 ? ' ' : cell.chars[0];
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
