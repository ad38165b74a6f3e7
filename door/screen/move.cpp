// The cheapest move of the terminal's cursor: absolute, up or down then along the row by
// steps, backspaces, a carriage return, or reprinting a short gap that already shows the right
// cells. The codes themselves come from the emulation's table.
#include "door/screen/writer.h"

#include <cstdlib>

namespace {

constexpr int gap_limit = 8;  // no move costs more, so reprinting more never pays

int step_cost(screen_way way, int n)
{
    if (n >= screen_columns)  // never on an 80 by 25 screen; GCC cannot see that
        return impossible;
    return screen_model.step_cost[static_cast<int>(way)][n];
}

void append_steps(std::string& out, screen_way way, int n)
{
    if (n == 0)
        return;
    char code[screen_code_size];
    out.append(code, static_cast<std::size_t>(screen_model.codes->steps(way, n, code)));
}

void append_absolute(std::string& out, int column, int row)
{
    char code[screen_code_size];
    out.append(code, static_cast<std::size_t>(screen_model.codes->absolute(column, row, code)));
}

bool plan_sent(const screen_plan& p, int i)
{
    return i < p.sent_below || (i < 32 && ((p.mask >> i) & 1U) != 0);
}

// What a cell shows at this point of the frame.
screen_cell plan_showing(const screen_plan& p, int column, int row)
{
    int i = p.index[row - 1][column - 1];
    if (i >= 0 && plan_sent(p, i)) {
        const screen_change& c = p.changes[static_cast<std::size_t>(i)];
        return screen_cell{c.glyph, static_cast<signed char>(c.glyph == ' ' ? 0 : c.color)};
    }
    return p.base[row - 1][column - 1];
}

// Reprinting columns from..to-1 of a row moves the cursor right without changing the picture,
// where each cell already shows its glyph in the colour in force (a blank takes a space).
int gap_cost(const screen_plan* p, int row, int from, int to, int color, std::string* out)
{
    if (p == nullptr || to - from > gap_limit)
        return impossible;
    int cost = 0;
    for (int column = from; column < to; ++column) {
        screen_cell c = plan_showing(*p, column, row);
        if (c.color < 0 || (!screen_blank(c) && c.color != color))
            return impossible;
        unsigned char glyph = screen_blank(c) ? ' ' : c.glyph;
        cost += screen_model.glyph_length[glyph];
        screen_append_glyph(out, glyph);
    }
    return cost > gap_limit ? impossible : cost;
}

enum class sideways { none, right, right_gap, back, left, home, home_right, home_gap };

// The cheapest way along one row: steps, backspaces, a carriage return, or a reprinted gap.
int sideways_cost(const screen_plan* p, int row, int from, int to, int color, sideways& how)
{
    how = sideways::none;
    if (from == to)
        return 0;
    int best = impossible;
    auto consider = [&](int cost, sideways way) {
        if (cost < best) {
            best = cost;
            how = way;
        }
    };
    if (to > from) {
        consider(step_cost(screen_way::right, to - from), sideways::right);
        consider(gap_cost(p, row, from, to, color, nullptr), sideways::right_gap);
    } else {
        consider(from - to, sideways::back);
        consider(step_cost(screen_way::left, from - to), sideways::left);
    }
    consider(1 + step_cost(screen_way::right, to - 1), sideways::home_right);
    consider(1 + gap_cost(p, row, 1, to, color, nullptr), sideways::home_gap);
    if (to == 1)
        consider(1, sideways::home);
    return best;
}

void append_sideways(std::string& out, const screen_plan* p, int row, int from, int to, int color,
                     sideways how)
{
    switch (how) {
        case sideways::none:
            break;
        case sideways::right:
            append_steps(out, screen_way::right, to - from);
            break;
        case sideways::right_gap:
            gap_cost(p, row, from, to, color, &out);
            break;
        case sideways::back:
            out.append(static_cast<std::size_t>(from - to), '\b');
            break;
        case sideways::left:
            append_steps(out, screen_way::left, from - to);
            break;
        case sideways::home:
            out += '\r';
            break;
        case sideways::home_right:
            out += '\r';
            append_steps(out, screen_way::right, to - 1);
            break;
        case sideways::home_gap:
            out += '\r';
            gap_cost(p, row, 1, to, color, &out);
            break;
    }
}

}  // namespace

int screen_move_cursor(const screen_plan* p, screen_term& t, int column, int row, std::string* out)
{
    if (t.column == column && t.row == row)
        return 0;
    int best = screen_model.absolute_cost[row - 1][column - 1];
    bool relative = false;
    sideways how = sideways::none;
    screen_way vertical = row < t.row ? screen_way::up : screen_way::down;
    if (t.column != unknown && t.row != unknown) {
        sideways way;
        int cost = step_cost(vertical, std::abs(row - t.row)) +
                   sideways_cost(p, row, t.column, column, t.color, way);
        if (cost < best) {
            best = cost;
            relative = true;
            how = way;
        }
    }
    if (out != nullptr) {
        if (!relative) {
            append_absolute(*out, column, row);
        } else {
            append_steps(*out, vertical, std::abs(row - t.row));
            append_sideways(*out, p, row, t.column, column, t.color, how);
        }
    }
    t.column = column;
    t.row = row;
    return best;
}
