// The screen writer: a model of what the caller's terminal shows and of what the plug-in drew,
// and the fewest bytes from the one to the other at each flush. Telnet escaping and the write
// itself belong to the channel; when to flush belongs to the host.
#include "door/screen.h"

#include "door/cp437.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int unknown = 0;            // a cursor coordinate nobody can vouch for
constexpr int unknown_color = -1;     // a colour in force nobody can vouch for
constexpr int impossible = 1 << 20;   // the cost of a way that cannot be taken
constexpr int exact_cells = 10;       // frames with up to this many changed cells are ordered exactly
constexpr int gap_limit = 8;          // no move costs more, so reprinting more never pays
constexpr char avatar_lead = '\x16';  // ^V starts every AVATAR/0 command but ^Y and ^L
constexpr char avatar_repeat = '\x19';  // ^Y <character> <count>
constexpr char form_feed = '\x0c';

struct cell {
    unsigned char glyph;  // code page 437 character, stand-ins for control bytes already applied
    signed char color;    // PC colour 0..15; unknown_color where the writer cannot know the cell
};

struct term_state {
    int column;  // 1..80 where the terminal's cursor stands, or unknown
    int row;     // 1..25, or unknown
    int color;   // PC colour in force, or unknown_color
};

struct screen_state {
    screen_options options;         // as given to screen_start
    bool known;                     // a form feed was drawn: the caller's screen is modelled
    std::string stream;             // bytes of the unknown-screen regime not flushed yet
    cell drawn[screen_rows][screen_columns];  // what the plug-in drew (known regime)
    cell shown[screen_rows][screen_columns];  // what the caller's screen shows (known regime)
    int column;                     // drawing cursor, 1..80, or unknown before the first move
    int row;                        // drawing cursor, 1..25, or unknown
    int color;                      // drawing colour 0..15
    term_state term;                // the terminal once every byte sent or queued has arrived
    term_state term_flushed;        // the terminal as the last flush left it
    int scrolled;                   // rows the drawing scrolled since the last flush or form feed
    char glyph[256][4];             // the bytes that show each code page 437 character
    unsigned char glyph_length[256];  // how many of those bytes there are, 1..3
    int color_cost[17][16];         // bytes of the shortest colour code, from colour+1 to colour
};

screen_state state;

// A cell to send in this frame.
struct change {
    int column;           // 1..80
    int row;              // 1..25
    unsigned char glyph;  // what to send; ' ' for a cell that only has to look blank
    int color;            // colour it needs; ignored for a blank
};

// One way of bringing the screen to the drawing: the screen after its opening bytes (a clear,
// a scroll or nothing), the cells still to send and which of them are sent so far.
struct frame_plan {
    cell base[screen_rows][screen_columns];    // the screen after the opening bytes
    short index[screen_rows][screen_columns];  // which change a cell is, or -1
    std::vector<change> changes;               // in screen order, top to bottom, left to right
    std::uint32_t mask;                        // changes sent so far, in an exact search
    int sent_below;                            // changes below this index are sent, in a run
};

enum class opening { none, scroll, clear };

// PC colour order (blue 1, red 4) to the ANSI hue digit (red 1, blue 4).
constexpr char ansi_hue[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int digits(int n)
{
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

bool is_blank(const cell& c)
{
    return c.color >= 0 && (c.glyph == ' ' || c.color == 0);
}

// Whether two cells look the same to the caller: on black, a space in any colour and any
// character in black are all blank.
bool same_look(const cell& a, const cell& b)
{
    if (a.color < 0 || b.color < 0)
        return false;
    if (is_blank(a) || is_blank(b))
        return is_blank(a) && is_blank(b);
    return a.glyph == b.glyph && a.color == b.color;
}

bool ansi()
{
    return state.options.emu == emulation::ansi;
}

void append_glyph(std::string* out, unsigned char glyph)
{
    if (out != nullptr)
        out->append(state.glyph[glyph], state.glyph_length[glyph]);
}

// ---- the glyph table

void glyph_set_code_point(unsigned char c, std::uint32_t code)
{
    char* g = state.glyph[c];
    if (code < 0x80) {
        g[0] = static_cast<char>(code);
        state.glyph_length[c] = 1;
    } else if (code < 0x800) {
        g[0] = static_cast<char>(0xC0 | (code >> 6));
        g[1] = static_cast<char>(0x80 | (code & 0x3F));
        state.glyph_length[c] = 2;
    } else {
        g[0] = static_cast<char>(0xE0 | (code >> 12));
        g[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        g[2] = static_cast<char>(0x80 | (code & 0x3F));
        state.glyph_length[c] = 3;
    }
}

// Control bytes never reach the terminal, which would act on them (BEL rings, BS and HT
// move, ESC starts a sequence, ^V ^Y ^L are AVATAR commands). Drawn in UTF-8 they show their
// code page 437 glyph; in code page 437 the byte itself is the danger, so they show '?'. A
// tab and a NUL are blank on a PC screen and become spaces either way.
void glyph_load(bool utf8)
{
    for (int c = 0; c < 256; ++c) {
        state.glyph[c][0] = static_cast<char>(c);
        state.glyph_length[c] = 1;
    }
    if (!utf8)
        return;
    // A character the C library's code page 437 cannot give goes out as '?', so the stream
    // stays valid UTF-8.
    for (int c = 1; c < 256; ++c) {
        std::uint32_t code = cp437_code_point(static_cast<unsigned char>(c));
        if (code == 0) {
            state.glyph[c][0] = '?';
            state.glyph_length[c] = 1;
        } else {
            glyph_set_code_point(static_cast<unsigned char>(c), code);
        }
    }
}

unsigned char glyph_stand_in(unsigned char c)
{
    if (c == 0 || c == '\t')
        return ' ';
    if (c < 0x20 || c == 0x7F)
        return state.options.utf8 ? c : '?';
    return c;
}

// ---- colour codes

void code_append(char* code, int& length, const char* text)
{
    while (*text != '\0')
        code[length++] = *text++;
}

// SGR parameters towards a caller: 0, 1 and 30-37 only (bright as bold), or 30-37 and 90-97
// without bold on a local terminal. A reset (which also makes the background black) comes
// first from an unknown colour and where bold must go; "0" alone is written ESC[m.
int ansi_reset_params(int to, char* params)
{
    int n = 0;
    if (to == 7)
        return 0;
    params[n++] = '0';
    if (state.options.bright_codes) {
        params[n++] = ';';
        params[n++] = to >= 8 ? '9' : '3';
        params[n++] = ansi_hue[to & 7];
        return n;
    }
    if (to >= 8)
        code_append(params, n, ";1");
    if ((to & 7) != 7) {  // bold on the default grey is white already
        params[n++] = ';';
        params[n++] = '3';
        params[n++] = ansi_hue[to & 7];
    }
    return n;
}

// The parameters that change only what differs, or -1 where that cannot be done.
int ansi_step_params(int from, int to, char* params)
{
    int n = 0;
    if (from == unknown_color)
        return -1;
    if (state.options.bright_codes) {
        params[n++] = to >= 8 ? '9' : '3';
        params[n++] = ansi_hue[to & 7];
        return n;
    }
    if (from >= 8 && to < 8)
        return -1;
    if (from < 8 && to >= 8)
        params[n++] = '1';
    if ((from & 7) != (to & 7)) {
        if (n > 0)
            params[n++] = ';';
        params[n++] = '3';
        params[n++] = ansi_hue[to & 7];
    }
    return n;
}

int ansi_color_code(int from, int to, char* code)
{
    if (from == to)
        return 0;
    char reset[8];
    char step[8];
    int reset_length = ansi_reset_params(to, reset);
    int step_length = ansi_step_params(from, to, step);
    bool use_step = step_length >= 0 && step_length <= reset_length;
    int length = 0;
    code_append(code, length, "\x1b[");
    std::memcpy(code + length, use_step ? step : reset,
                static_cast<std::size_t>(use_step ? step_length : reset_length));
    length += use_step ? step_length : reset_length;
    code[length++] = 'm';
    return length;
}

// ^V^A <attribute>: foreground on black.
int avatar_color_code(int from, int to, char* code)
{
    if (from == to)
        return 0;
    code[0] = avatar_lead;
    code[1] = '\x01';
    code[2] = static_cast<char>(to);
    return 3;
}

int color_code(int from, int to, char* code)
{
    return ansi() ? ansi_color_code(from, to, code) : avatar_color_code(from, to, code);
}

int color_cost(int from, int to)
{
    return state.color_cost[from + 1][to];
}

int append_color(std::string* out, term_state& t, int to)
{
    int cost = color_cost(t.color, to);
    if (out != nullptr && cost > 0) {
        char code[16];
        int length = color_code(t.color, to, code);
        out->append(code, static_cast<std::size_t>(length));
    }
    t.color = to;
    return cost;
}

// ---- cursor moves

int absolute_cost(int column, int row)
{
    if (!ansi())
        return 4;  // ^V^H <row> <column>
    if (column == 1)
        return row == 1 ? 3 : 3 + digits(row);  // ESC[H, ESC[rH
    return 4 + digits(row) + digits(column);
}

void append_absolute(std::string& out, int column, int row)
{
    char code[16];
    int length;
    if (!ansi()) {
        code[0] = avatar_lead;
        code[1] = '\x08';
        code[2] = static_cast<char>(row);
        code[3] = static_cast<char>(column);
        length = 4;
    } else if (column == 1 && row == 1) {
        length = std::snprintf(code, sizeof code, "\x1b[H");
    } else if (column == 1) {
        length = std::snprintf(code, sizeof code, "\x1b[%dH", row);
    } else {
        length = std::snprintf(code, sizeof code, "\x1b[%d;%dH", row, column);
    }
    out.append(code, static_cast<std::size_t>(length));
}

// One step code: ANSI ESC[nX (n left out when 1); AVATAR has one cell per ^V code only.
int step_cost(int n)
{
    if (n == 0)
        return 0;
    return ansi() ? 3 + (n > 1 ? digits(n) : 0) : 2 * n;
}

void append_steps(std::string& out, int n, char ansi_final, char avatar_code)
{
    if (n == 0)
        return;
    if (!ansi()) {
        for (int i = 0; i < n; ++i) {
            out += avatar_lead;
            out += avatar_code;
        }
        return;
    }
    char code[16];
    int length = n == 1 ? std::snprintf(code, sizeof code, "\x1b[%c", ansi_final)
                        : std::snprintf(code, sizeof code, "\x1b[%d%c", n, ansi_final);
    out.append(code, static_cast<std::size_t>(length));
}

bool plan_sent(const frame_plan& p, int i)
{
    return i < p.sent_below || (i < 32 && ((p.mask >> i) & 1U) != 0);
}

// What a cell shows at this point of the frame.
cell plan_showing(const frame_plan& p, int column, int row)
{
    int i = p.index[row - 1][column - 1];
    if (i >= 0 && plan_sent(p, i)) {
        const change& c = p.changes[static_cast<std::size_t>(i)];
        return cell{c.glyph, static_cast<signed char>(c.glyph == ' ' ? 0 : c.color)};
    }
    return p.base[row - 1][column - 1];
}

// Reprinting columns from..to-1 of a row moves the cursor right without changing the picture,
// where each cell already shows its glyph in the colour in force (a blank takes a space).
int gap_cost(const frame_plan* p, int row, int from, int to, int color, std::string* out)
{
    if (p == nullptr || to - from > gap_limit)
        return impossible;
    int cost = 0;
    for (int column = from; column < to; ++column) {
        cell c = plan_showing(*p, column, row);
        if (c.color < 0 || (!is_blank(c) && c.color != color))
            return impossible;
        unsigned char glyph = is_blank(c) ? ' ' : c.glyph;
        cost += state.glyph_length[glyph];
        append_glyph(out, glyph);
    }
    return cost > gap_limit ? impossible : cost;
}

enum class sideways { none, right, right_gap, back, left, home, home_right, home_gap };

// The cheapest way along one row: steps, backspaces, a carriage return, or a reprinted gap.
int sideways_cost(const frame_plan* p, int row, int from, int to, int color, sideways& how)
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
        consider(step_cost(to - from), sideways::right);
        consider(gap_cost(p, row, from, to, color, nullptr), sideways::right_gap);
    } else {
        consider(from - to, sideways::back);
        if (ansi())
            consider(step_cost(from - to), sideways::left);
    }
    consider(1 + step_cost(to - 1), sideways::home_right);
    consider(1 + gap_cost(p, row, 1, to, color, nullptr), sideways::home_gap);
    if (to == 1)
        consider(1, sideways::home);
    return best;
}

void append_sideways(std::string& out, const frame_plan* p, int row, int from, int to, int color,
                     sideways how)
{
    switch (how) {
    case sideways::none:
        break;
    case sideways::right:
        append_steps(out, to - from, 'C', '\x06');
        break;
    case sideways::right_gap:
        gap_cost(p, row, from, to, color, &out);
        break;
    case sideways::back:
        out.append(static_cast<std::size_t>(from - to), '\b');
        break;
    case sideways::left:
        append_steps(out, from - to, 'D', '\x05');
        break;
    case sideways::home:
        out += '\r';
        break;
    case sideways::home_right:
        out += '\r';
        append_steps(out, to - 1, 'C', '\x06');
        break;
    case sideways::home_gap:
        out += '\r';
        gap_cost(p, row, 1, to, color, &out);
        break;
    }
}

// The cheapest move of the cursor to (column, row): absolute, or up/down then along the row.
// p, when given, lets the move reprint cells of the frame's screen. Updates t.
int move_cursor(const frame_plan* p, term_state& t, int column, int row, std::string* out)
{
    if (t.column == column && t.row == row)
        return 0;
    int best = absolute_cost(column, row);
    bool relative = false;
    sideways how = sideways::none;
    if (t.column != unknown && t.row != unknown) {
        sideways way;
        int cost = step_cost(std::abs(row - t.row)) + sideways_cost(p, row, t.column, column, t.color, way);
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
            if (row < t.row)
                append_steps(*out, t.row - row, 'A', '\x03');
            else
                append_steps(*out, row - t.row, 'B', '\x04');
            append_sideways(*out, p, row, t.column, column, t.color, how);
        }
    }
    t.column = column;
    t.row = row;
    return best;
}

// The cursor after a character at column: the next cell, or unknown after the last column
// (terminals differ on whether the wrap waits for the next character).
void term_advance(term_state& t, int column, int row)
{
    if (column < screen_columns) {
        t.column = column + 1;
        t.row = row;
    } else {
        t.column = unknown;
        t.row = unknown;
    }
}

// ---- ordering one frame's cells

// Sends change j (colour code before or after the move, whichever is cheaper). Updates t.
int write_change(const frame_plan& p, term_state& t, int j, std::string* out)
{
    const change& c = p.changes[static_cast<std::size_t>(j)];
    int cost;
    if (c.glyph == ' ') {
        cost = move_cursor(&p, t, c.column, c.row, out);
    } else {
        term_state move_first = t;
        int a = move_cursor(&p, move_first, c.column, c.row, nullptr) + color_cost(t.color, c.color);
        term_state color_first = t;
        color_first.color = c.color;
        int b = color_cost(t.color, c.color) + move_cursor(&p, color_first, c.column, c.row, nullptr);
        if (a <= b) {
            move_cursor(&p, t, c.column, c.row, out);
            append_color(out, t, c.color);
        } else {
            append_color(out, t, c.color);
            move_cursor(&p, t, c.column, c.row, out);
        }
        cost = std::min(a, b);
    }
    append_glyph(out, c.glyph);
    term_advance(t, c.column, c.row);
    return cost + state.glyph_length[c.glyph];
}

// AVATAR's ^Y repeats a character: worth it from four equal cells in a row. Stops short of
// the last column so the cursor stays known.
int repeat_length(const frame_plan& p, std::size_t i)
{
    if (state.options.emu != emulation::avatar)
        return 1;
    const change& first = p.changes[i];
    if (state.glyph_length[first.glyph] != 1)
        return 1;
    std::size_t n = 1;
    while (i + n < p.changes.size() && n < 255) {
        const change& next = p.changes[i + n];
        if (next.row != first.row || next.column != first.column + static_cast<int>(n)
            || next.column >= screen_columns || next.glyph != first.glyph
            || (first.glyph != ' ' && next.color != first.color))
            break;
        ++n;
    }
    return n >= 4 && first.column + static_cast<int>(n) - 1 < screen_columns ? static_cast<int>(n) : 1;
}

// Many cells: row by row, left to right, each reached the cheapest way from the last.
int order_runs(frame_plan& p, term_state& t, std::string* out)
{
    int cost = 0;
    p.mask = 0;
    for (std::size_t i = 0; i < p.changes.size();) {
        p.sent_below = static_cast<int>(i);
        int n = repeat_length(p, i);
        if (n == 1) {
            cost += write_change(p, t, static_cast<int>(i), out);
            ++i;
            continue;
        }
        const change& c = p.changes[i];
        cost += move_cursor(&p, t, c.column, c.row, out);
        if (c.glyph != ' ')
            cost += append_color(out, t, c.color);
        if (out != nullptr) {
            *out += avatar_repeat;
            *out += static_cast<char>(c.glyph);
            *out += static_cast<char>(n);
        }
        cost += 3;
        t.column = c.column + n;
        i += static_cast<std::size_t>(n);
    }
    p.sent_below = static_cast<int>(p.changes.size());
    return cost;
}

// The table of an exact search over the orders of a frame's cells.
struct order_search {
    int k;                     // changes in the frame, at most 32
    std::vector<int> palette;  // colours that can be in force: the start's, then the cells'
    std::vector<int> best;     // fewest bytes to have sent a set of cells, ending at one, in a colour
    std::vector<int> from;     // the entry before on that cheapest way, or -1 for the start
};

std::size_t search_at(const order_search& s, std::uint32_t mask, int last, int ci)
{
    auto m = s.palette.size();
    return (static_cast<std::size_t>(mask) * static_cast<std::size_t>(s.k) + static_cast<std::size_t>(last)) * m
           + static_cast<std::size_t>(ci);
}

int search_color_index(const order_search& s, int color)
{
    return static_cast<int>(std::find(s.palette.begin(), s.palette.end(), color) - s.palette.begin());
}

// The terminal right after the last cell sent, in the colour of the entry.
term_state search_term(const frame_plan& p, const order_search& s, int last, int ci)
{
    term_state t{};
    const change& c = p.changes[static_cast<std::size_t>(last)];
    term_advance(t, c.column, c.row);
    t.color = s.palette[static_cast<std::size_t>(ci)];
    return t;
}

// From an entry (or the start, here = -1) with the cells of p.mask sent, sends cell j.
void search_step(frame_plan& p, order_search& s, int here, term_state t, int j)
{
    int cost = (here < 0 ? 0 : s.best[static_cast<std::size_t>(here)]) + write_change(p, t, j, nullptr);
    std::size_t to = search_at(s, p.mask | (1U << j), j, search_color_index(s, t.color));
    if (cost < s.best[to]) {
        s.best[to] = cost;
        s.from[to] = here;
    }
}

void search_fill(frame_plan& p, order_search& s, const term_state& start)
{
    std::uint32_t full = (1U << s.k) - 1;
    int m = static_cast<int>(s.palette.size());
    p.sent_below = 0;
    p.mask = 0;
    for (int j = 0; j < s.k; ++j)
        search_step(p, s, -1, start, j);
    for (std::uint32_t mask = 1; mask < full; ++mask) {
        p.mask = mask;
        for (int last = 0; last < s.k; ++last) {
            if (((mask >> last) & 1U) == 0)
                continue;
            for (int ci = 0; ci < m; ++ci) {
                auto here = static_cast<int>(search_at(s, mask, last, ci));
                if (s.best[static_cast<std::size_t>(here)] >= impossible)
                    continue;
                for (int j = 0; j < s.k; ++j)
                    if (((mask >> j) & 1U) == 0)
                        search_step(p, s, here, search_term(p, s, last, ci), j);
            }
        }
    }
}

// The cheapest entry with every cell sent, the move to finish counted; its cost in total.
int search_end(frame_plan& p, const order_search& s, const term_state* finish, int& total)
{
    std::uint32_t full = (1U << s.k) - 1;
    p.mask = full;
    total = impossible;
    int end = -1;
    for (int last = 0; last < s.k; ++last)
        for (int ci = 0; ci < static_cast<int>(s.palette.size()); ++ci) {
            auto here = static_cast<int>(search_at(s, full, last, ci));
            int cost = s.best[static_cast<std::size_t>(here)];
            if (cost < impossible && finish != nullptr) {
                term_state t = search_term(p, s, last, ci);
                cost += move_cursor(&p, t, finish->column, finish->row, nullptr);
            }
            if (cost < total) {
                total = cost;
                end = here;
            }
        }
    return end;
}

// Few cells: every order, by a search over the set of cells sent, the last cell sent and the
// colour in force (the cost of a step depends on nothing else).
int order_exact(frame_plan& p, term_state& t, const term_state* finish, std::string* out)
{
    order_search s{static_cast<int>(p.changes.size()), {t.color}, {}, {}};
    if (s.k == 0)
        return finish != nullptr ? move_cursor(&p, t, finish->column, finish->row, out) : 0;
    for (const change& c : p.changes)
        if (c.glyph != ' ' && search_color_index(s, c.color) == static_cast<int>(s.palette.size()))
            s.palette.push_back(c.color);
    std::size_t entries = search_at(s, 1U << s.k, 0, 0);
    s.best.assign(entries, impossible);
    s.from.assign(entries, -1);
    search_fill(p, s, t);
    int total;
    std::vector<int> order;
    for (int here = search_end(p, s, finish, total); here >= 0; here = s.from[static_cast<std::size_t>(here)])
        order.push_back(here / static_cast<int>(s.palette.size()) % s.k);
    p.mask = 0;
    for (auto j = order.rbegin(); j != order.rend(); ++j) {
        write_change(p, t, *j, out);
        p.mask |= 1U << *j;
    }
    if (finish != nullptr)
        move_cursor(&p, t, finish->column, finish->row, out);
    return total;
}

// ---- one frame

// The opening bytes of a frame and the screen they leave. A clear resets the colour first
// where it may not be grey on black, since erasing paints with the colour in force; xterm's
// ESC[2J does not home the cursor, so the cursor is left unknown.
int frame_open(opening kind, frame_plan& p, term_state& t, std::string* out)
{
    int cost = 0;
    if (kind == opening::clear) {
        for (auto& row : p.base)
            for (cell& c : row)
                c = cell{' ', 7};
        if (t.color != 7) {
            cost += color_cost(unknown_color, 7);
            if (out != nullptr)
                *out += ansi() ? "\x1b[m" : "\x16\x01\x07";
        }
        cost += ansi() ? 4 : 1;
        if (out != nullptr)
            *out += ansi() ? "\x1b[2J" : "\x0c";
        if (ansi()) {
            t = term_state{unknown, unknown, 7};
        } else {
            // AVATAR's ^L homes the cursor; some terminals also set their own default colour.
            t = term_state{1, 1, unknown_color};
        }
        return cost;
    }
    int shift = kind == opening::scroll ? state.scrolled : 0;
    for (int row = 0; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column)
            p.base[row][column] = row + shift < screen_rows ? state.shown[row + shift][column] : cell{' ', 7};
    if (shift > 0) {
        // From column 1, a line feed lands in column 1 also where something turns it into CR LF.
        cost += move_cursor(nullptr, t, 1, screen_rows, out);
        cost += shift;
        if (out != nullptr)
            out->append(static_cast<std::size_t>(shift), '\n');
    }
    return cost;
}

void frame_list_changes(frame_plan& p)
{
    p.changes.clear();
    p.mask = 0;
    p.sent_below = 0;
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const cell& want = state.drawn[row - 1][column - 1];
            short& index = p.index[row - 1][column - 1];
            index = -1;
            if (same_look(p.base[row - 1][column - 1], want))
                continue;
            index = static_cast<short>(p.changes.size());
            p.changes.push_back(change{column, row, is_blank(want) ? static_cast<unsigned char>(' ') : want.glyph,
                                       want.color});
        }
}

// The bytes of one way to the drawing; out null: only their count.
int frame_plan_cost(opening kind, frame_plan& p, bool place_cursor, term_state& t, std::string* out)
{
    int cost = frame_open(kind, p, t, out);
    frame_list_changes(p);
    // Writing the last cell of the screen scrolls it on some terminals.
    if (p.index[screen_rows - 1][screen_columns - 1] >= 0)
        return impossible;
    term_state finish{state.column, state.row, 0};
    if (p.changes.size() <= exact_cells)
        return cost + order_exact(p, t, place_cursor ? &finish : nullptr, out);
    cost += order_runs(p, t, out);
    if (place_cursor)
        cost += move_cursor(&p, t, finish.column, finish.row, out);
    return cost;
}

// A bound from below on the cost of sending many cells in any order: each cell's glyph (an
// AVATAR repeat counted as it is sent), a code for each colour not in force yet, the move to
// whichever cell comes first, and a byte at least for each jump between runs of neighbours.
int order_floor(frame_plan& p, const term_state& t)
{
    p.mask = 0;
    p.sent_below = 0;
    int cost = 0;
    int first_move = impossible;
    std::vector<int> colors;
    for (std::size_t i = 0; i < p.changes.size();) {
        const change& c = p.changes[i];
        term_state s = t;
        first_move = std::min(first_move, move_cursor(&p, s, c.column, c.row, nullptr));
        if (c.glyph != ' ' && c.color != t.color && std::find(colors.begin(), colors.end(), c.color) == colors.end())
            colors.push_back(c.color);
        int n = repeat_length(p, i);
        cost += n > 1 ? 3 : state.glyph_length[c.glyph];
        i += static_cast<std::size_t>(n);
        const change& last = p.changes[i - 1];
        if (i < p.changes.size() && (p.changes[i].row != last.row || p.changes[i].column != last.column + 1))
            ++cost;
    }
    for (int to : colors) {
        int cheapest = color_cost(unknown_color, to);
        for (int from = 0; from < 16; ++from)
            if (from != to)
                cheapest = std::min(cheapest, color_cost(from, to));
        cost += cheapest;
    }
    return cost + (p.changes.empty() ? 0 : first_move);
}

// A bound from below on the bytes of one way to the drawing, cheap to take, so that a way
// which cannot beat the best found so far is not searched at all.
int frame_plan_floor(opening kind, frame_plan& p, term_state t)
{
    int cost = frame_open(kind, p, t, nullptr);
    frame_list_changes(p);
    return cost + order_floor(p, t);
}

// Each way is priced by writing it out; the cheapest one's bytes are kept, so no way is
// searched twice. This runs at every pause: its time is taken from the caller's frame.
void flush_known(std::string& out, bool place_cursor)
{
    static frame_plan plan;
    static std::string candidate;
    static std::string best_bytes;
    term_state best_term = state.term;
    int best_cost = impossible;
    best_bytes.clear();
    for (opening kind : {opening::none, opening::scroll, opening::clear}) {
        if (kind == opening::scroll && state.scrolled == 0)
            continue;
        if (best_cost != impossible && frame_plan_floor(kind, plan, state.term) >= best_cost)
            continue;
        term_state t = state.term;
        candidate.clear();
        int cost = frame_plan_cost(kind, plan, place_cursor, t, &candidate);
        if (cost < best_cost) {
            best_cost = cost;
            best_term = t;
            std::swap(best_bytes, candidate);
        }
    }
    if (best_cost == impossible)
        frame_plan_cost(opening::none, plan, place_cursor, state.term, &out);
    else {
        out += best_bytes;
        state.term = best_term;
    }
    std::memcpy(state.shown, state.drawn, sizeof state.shown);
    state.scrolled = 0;
}

// ---- drawing on the known screen

void known_line_feed()
{
    if (state.row < screen_rows) {
        ++state.row;
        return;
    }
    std::memmove(state.drawn[0], state.drawn[1], sizeof state.drawn - sizeof state.drawn[0]);
    for (cell& c : state.drawn[screen_rows - 1])
        c = cell{' ', 7};
    ++state.scrolled;
}

void known_form_feed()
{
    for (auto& row : state.drawn)
        for (cell& c : row)
            c = cell{' ', 7};
    state.column = 1;
    state.row = 1;
    state.scrolled = 0;
}

void known_glyph(unsigned char glyph)
{
    state.drawn[state.row - 1][state.column - 1] = cell{glyph, static_cast<signed char>(state.color)};
    if (state.column < screen_columns) {
        ++state.column;
    } else {
        state.column = 1;
        known_line_feed();
    }
}

// ---- streaming while the screen is unknown

// The terminal's cursor to the drawing cursor, where the drawing knows where that is.
void stream_place_cursor()
{
    if (state.column == unknown)
        return;
    move_cursor(nullptr, state.term, state.column, state.row, &state.stream);
}

void stream_glyph(unsigned char glyph)
{
    if (state.options.emu != emulation::ascii) {
        stream_place_cursor();
        // A blank needs no colour once the background is known to be black.
        if ((glyph == ' ' || state.color == 0) && state.term.color != unknown_color)
            glyph = ' ';
        else
            append_color(&state.stream, state.term, state.color);
    }
    append_glyph(&state.stream, glyph);
    if (state.column == unknown)
        return;
    term_advance(state.term, state.column, state.row);
    if (state.column < screen_columns) {
        ++state.column;
    } else {
        state.column = 1;
        state.row = std::min(state.row + 1, screen_rows);
    }
}

void stream_line_feed()
{
    if (state.column != unknown) {
        if (state.term.row != state.row)
            move_cursor(nullptr, state.term, 1, state.row, &state.stream);
        state.column = 1;
        state.row = std::min(state.row + 1, screen_rows);
        state.term.column = state.column;
        state.term.row = state.row;
    }
    state.stream += "\r\n";
}

void stream_carriage_return()
{
    if (state.column != unknown && state.options.emu != emulation::ascii) {
        state.column = 1;  // reached by the next character's move
        return;
    }
    state.stream += '\r';
}

// The first form feed: everything streamed since the last flush is about to be cleared away,
// so it need not be sent.
void stream_form_feed()
{
    if (state.options.emu == emulation::ascii) {
        state.stream += form_feed;
        return;
    }
    state.stream.clear();
    state.term = state.term_flushed;
    for (auto& row : state.shown)
        for (cell& c : row)
            c = cell{'?', unknown_color};
    state.known = true;
    known_form_feed();
}

void stream_char(unsigned char c)
{
    switch (c) {
    case '\n':
        stream_line_feed();
        break;
    case '\r':
        stream_carriage_return();
        break;
    case '\f':
        stream_form_feed();
        break;
    default:
        stream_glyph(glyph_stand_in(c));
    }
}

void screen_char(unsigned char c)
{
    if (!state.known) {
        stream_char(c);
        return;
    }
    switch (c) {
    case '\n':
        state.column = 1;
        known_line_feed();
        break;
    case '\r':
        state.column = 1;
        break;
    case '\f':
        known_form_feed();
        break;
    default:
        known_glyph(glyph_stand_in(c));
    }
}

}  // namespace

void screen_start(const screen_options& options)
{
    state.options = options;
    state.known = false;
    state.stream.clear();
    state.column = unknown;
    state.row = unknown;
    state.color = 7;
    state.term = term_state{unknown, unknown, unknown_color};
    state.term_flushed = state.term;
    state.scrolled = 0;
    glyph_load(options.utf8);
    for (int from = unknown_color; from < 16; ++from)
        for (int to = 0; to < 16; ++to) {
            char code[16];
            state.color_cost[from + 1][to] = color_code(from, to, code);
        }
}

void screen_text(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        screen_char(static_cast<unsigned char>(text[i]));
}

void screen_put(unsigned char c)
{
    screen_char(c);
}

void screen_color(int color)
{
    state.color = color & 15;
}

void screen_move(int column, int row)
{
    if (state.options.emu == emulation::ascii)
        return;
    state.column = std::clamp(column, 1, screen_columns);
    state.row = std::clamp(row, 1, screen_rows);
}

void screen_flush(std::string& out, bool place_cursor)
{
    if (state.known) {
        flush_known(out, place_cursor);
        return;
    }
    if (place_cursor && state.options.emu != emulation::ascii)
        stream_place_cursor();
    out += state.stream;
    state.stream.clear();
    state.term_flushed = state.term;
}

std::size_t screen_flush_floor(bool place_cursor)
{
    if (!state.known)
        return state.stream.size();
    static frame_plan plan;
    int best = impossible;
    for (opening kind : {opening::none, opening::scroll, opening::clear}) {
        if (kind == opening::scroll && state.scrolled == 0)
            continue;
        term_state t = state.term;
        int cost = frame_open(kind, plan, t, nullptr);
        frame_list_changes(plan);
        if (plan.index[screen_rows - 1][screen_columns - 1] >= 0)
            continue;
        term_state finish{state.column, state.row, 0};
        if (plan.changes.size() <= exact_cells + 2)
            cost += order_exact(plan, t, place_cursor ? &finish : nullptr, nullptr);
        else
            cost += order_floor(plan, t);
        best = std::min(best, cost);
    }
    return static_cast<std::size_t>(best);
}

void screen_finish(std::string& out)
{
    screen_flush(out, true);
    if (state.options.emu == emulation::ascii || state.term.color == 7)
        return;
    out += ansi() ? "\x1b[0m" : "\x16\x01\x07";
    state.term.color = 7;
}
