// The codes of each emulation, one table apiece, and the choice of one when the writer starts:
// ANSI towards a caller, ANSI on a local console, AVATAR/0 and plain text. What to send is
// planned elsewhere; these only spell it.
#include "door/screen/writer.h"

#include <cstdio>
#include <cstring>

namespace {

// ---- ANSI

// PC colour order (blue 1, red 4) to the ANSI hue digit (red 1, blue 4).
constexpr char ansi_hue[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

int digits(int n)
{
    return n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

void code_append(char* code, int& length, const char* text)
{
    while (*text != '\0')
        code[length++] = *text++;
}

// ESC[...m with the shorter of a reset and a step (-1: no step can be taken); a tie goes to the
// step.
int ansi_sgr(char* code, const char* reset, int reset_length, const char* step, int step_length)
{
    bool use_step = step_length >= 0 && step_length <= reset_length;
    int length = 0;
    code_append(code, length, "\x1b[");
    std::memcpy(code + length, use_step ? step : reset,
                static_cast<std::size_t>(use_step ? step_length : reset_length));
    length += use_step ? step_length : reset_length;
    code[length++] = 'm';
    return length;
}

// Towards a caller only 0, 1 and 30-37 (bright as bold). A reset (which also makes the
// background black) comes first from an unknown colour and where bold must go; "0" alone is
// written ESC[m.
int caller_reset_params(int to, char* params)
{
    int n = 0;
    if (to == 7)
        return 0;
    params[n++] = '0';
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
int caller_step_params(int from, int to, char* params)
{
    int n = 0;
    if (from == unknown_color || (from >= 8 && to < 8))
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

// On a local console 30-37 and 90-97 without bold: many desktop terminals no longer show bold
// as bright, and dark grey would vanish.
int local_reset_params(int to, char* params)
{
    int n = 0;
    if (to == 7)
        return 0;
    code_append(params, n, "0;");
    params[n++] = to >= 8 ? '9' : '3';
    params[n++] = ansi_hue[to & 7];
    return n;
}

int local_step_params(int from, int to, char* params)
{
    if (from == unknown_color)
        return -1;
    params[0] = to >= 8 ? '9' : '3';
    params[1] = ansi_hue[to & 7];
    return 2;
}

// The colour code of one choice of parameters.
template <int (*reset_params)(int, char*), int (*step_params)(int, int, char*)>
int ansi_color(int from, int to, char* code)
{
    if (from == to)
        return 0;
    char reset[8];
    char step[8];
    return ansi_sgr(code, reset, reset_params(to, reset), step, step_params(from, to, step));
}

// ESC[H, ESC[rH, ESC[r;cH.
int ansi_absolute(int column, int row, char* code)
{
    if (column == 1 && row == 1)
        return std::snprintf(code, screen_code_size, "\x1b[H");
    if (column == 1)
        return std::snprintf(code, screen_code_size, "\x1b[%dH", row);
    return std::snprintf(code, screen_code_size, "\x1b[%d;%dH", row, column);
}

int ansi_absolute_cost(int column, int row)
{
    if (column == 1)
        return row == 1 ? 3 : 3 + digits(row);
    return 4 + digits(row) + digits(column);
}

// ESC[nA (up), B, C, D (left), n left out when 1.
int ansi_steps(screen_way way, int n, char* code)
{
    char final = "ABCD"[static_cast<int>(way)];
    return n == 1 ? std::snprintf(code, screen_code_size, "\x1b[%c", final)
                  : std::snprintf(code, screen_code_size, "\x1b[%d%c", n, final);
}

int ansi_steps_cost(screen_way, int n)
{
    return 3 + (n > 1 ? digits(n) : 0);
}

// A clear homes the cursor in ANSI.SYS but not in xterm, so it is left unknown.
constexpr screen_codes ansi_caller = {
    .caps = {.color = true, .positions = true, .wraps = true},
    .color = ansi_color<caller_reset_params, caller_step_params>,
    .absolute = ansi_absolute,
    .absolute_cost = ansi_absolute_cost,
    .steps = ansi_steps,
    .steps_cost = ansi_steps_cost,
    .clear = "\x1b[2J",
    .after_clear = {unknown, unknown, 7},
    .finish = "\x1b[0m",
};

constexpr screen_codes with_color(screen_codes codes, int (*color)(int, int, char*))
{
    codes.color = color;
    return codes;
}

// The same codes with the local console's colours.
constexpr screen_codes ansi_local =
    with_color(ansi_caller, ansi_color<local_reset_params, local_step_params>);

// ---- AVATAR/0

constexpr char avatar_lead = '\x16';  // ^V starts every AVATAR/0 command but ^Y and ^L

// ^V^A <attribute>: foreground on black.
int avatar_color(int from, int to, char* code)
{
    if (from == to)
        return 0;
    code[0] = avatar_lead;
    code[1] = '\x01';
    code[2] = static_cast<char>(to);
    return 3;
}

// ^V^H <row> <column>.
int avatar_absolute(int column, int row, char* code)
{
    code[0] = avatar_lead;
    code[1] = '\x08';
    code[2] = static_cast<char>(row);
    code[3] = static_cast<char>(column);
    return 4;
}

int avatar_absolute_cost(int, int)
{
    return 4;
}

// One cell per code: ^V^C up, ^V^D down, ^V^F right, ^V^E left.
int avatar_steps(screen_way way, int n, char* code)
{
    constexpr char way_code[4] = {'\x03', '\x04', '\x06', '\x05'};
    for (int i = 0; i < n; ++i) {
        code[2 * i] = avatar_lead;
        code[2 * i + 1] = way_code[static_cast<int>(way)];
    }
    return 2 * n;
}

int avatar_steps_cost(screen_way, int n)
{
    return 2 * n;
}

// ^Y <character> <count>.
int avatar_repeat(char glyph, int n, char* code)
{
    code[0] = '\x19';
    code[1] = glyph;
    code[2] = static_cast<char>(n);
    return 3;
}

// ^L homes the cursor, and some terminals also set their own default colour.
constexpr screen_codes avatar = {
    .caps = {.color = true, .positions = true, .wraps = true},
    .color = avatar_color,
    .absolute = avatar_absolute,
    .absolute_cost = avatar_absolute_cost,
    .steps = avatar_steps,
    .steps_cost = avatar_steps_cost,
    .repeat = avatar_repeat,
    .repeat_from = 4,  // ^Y c n against n bytes: it pays from four equal cells in a row
    .clear = "\x0c",
    .after_clear = {1, 1, unknown_color},
    .finish = "\x16\x01\x07",
};

// ---- plain text

int no_color(int, int, char*)
{
    return 0;
}

// Text alone keeps no cursor, so no move is ever asked of it, and its screen is never cleared
// by the writer: the form feed itself goes out.
constexpr screen_codes ascii = {.caps = {.color = false, .positions = false, .wraps = true},
                                 .color = no_color};

const screen_codes& codes_of(const screen_options& options)
{
    switch (options.emu) {
        case emulation::ansi:
            return options.bright_codes ? ansi_local : ansi_caller;
        case emulation::avatar:
            return avatar;
        case emulation::ascii:
            return ascii;
    }
    return ascii;  // no drop-file reader makes another value; text alone is safe anywhere
}

}  // namespace

void screen_codes_start(const screen_options& options)
{
    const screen_codes& codes = codes_of(options);
    screen_model.codes = &codes;
    for (int from = unknown_color; from < 16; ++from)
        for (int to = 0; to < 16; ++to) {
            char code[screen_code_size];
            screen_model.color_cost[from + 1][to] = codes.color(from, to, code);
        }
    if (!codes.caps.positions)
        return;  // nothing to move
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column)
            screen_model.absolute_cost[row - 1][column - 1] =
                static_cast<unsigned char>(codes.absolute_cost(column, row));
    for (int way = 0; way < 4; ++way) {
        screen_model.step_cost[way][0] = 0;
        for (int n = 1; n < screen_columns; ++n)
            screen_model.step_cost[way][n] =
                static_cast<unsigned char>(codes.steps_cost(static_cast<screen_way>(way), n));
    }
}

bool screen_positions(emulation emu)
{
    return codes_of(screen_options{emu, false, false}).caps.positions;
}

int screen_append_color(std::string* out, screen_term& t, int to)
{
    int cost = screen_color_cost(t.color, to);
    if (out != nullptr && cost > 0) {
        char code[screen_code_size];
        out->append(code, static_cast<std::size_t>(screen_model.codes->color(t.color, to, code)));
    }
    t.color = to;
    return cost;
}
