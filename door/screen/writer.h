// What the files of the screen writer share, and nothing outside door/screen/ includes: the
// model of the caller's screen (screen.cpp), the codes of the emulation in use (codes.cpp), the
// glyph table (glyph.cpp) and the plan of one frame (move.cpp, order.cpp, plan.cpp).
#pragma once

#include "door/screen/screen.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr int screen_columns = 80;
constexpr int screen_rows = 25;
constexpr int unknown = 0;             // a cursor coordinate nobody can vouch for
constexpr int unknown_color = -1;      // a colour in force nobody can vouch for
constexpr int impossible = 1 << 20;    // the cost of a way that cannot be taken
constexpr int screen_code_size = 168;  // room for the longest code: 79 AVATAR steps of 2 bytes

struct screen_cell {
    unsigned char glyph;  // code page 437 character, stand-ins for control bytes already applied
    signed char color;    // PC colour 0..15; unknown_color where the writer cannot know the cell
};

struct screen_term {
    int column;  // 1..80 where the terminal's cursor stands, or unknown
    int row;     // 1..25, or unknown
    int color;   // PC colour in force, or unknown_color
};

enum class screen_way : std::uint8_t { up, down, right, left };

// What a kind of terminal can do, declared once per emulation beside its codes; the writer
// reads these and asks nothing else of the emulation.
struct screen_caps {
    bool color;      // shows colours; without them cells that differ in colour alone look alike
    bool positions;  // moves the cursor; without it nothing is modelled, moves are dropped, a
                     // form feed goes out as it is, and only color and finish are asked for
    bool wraps;      // a character in the last column takes the cursor on (when, terminals
                     // differ); without it the cursor stays in that column
};

// The codes of one emulation, chosen once by screen_start. A builder writes its code into code
// (room for screen_code_size bytes) and returns its length. Moves carry a cost beside their
// builder, the same length without the building, which screen_start copies into tables: the
// order search asks for it hundreds of thousands of times a frame. Colour costs are taken from
// the builder itself.
struct screen_codes {
    screen_caps caps = {};
    int (*color)(int from, int to, char* code) = nullptr;  // from may be unknown; "" if from == to
    int (*absolute)(int column, int row, char* code) = nullptr;  // the cursor to a cell
    int (*absolute_cost)(int column, int row) = nullptr;
    int (*steps)(screen_way way, int n, char* code) = nullptr;  // n cells one way, n from 1
    int (*steps_cost)(screen_way way, int n) = nullptr;
    int (*repeat)(char glyph, int n, char* code) = nullptr;  // n times a 1-byte glyph; null: none
    int repeat_from = 0;           // equal cells in a row from which a repeat pays
    const char* clear = "";        // erases the screen in the colour in force
    screen_term after_clear = {};  // the cursor and colour the clear leaves
    const char* finish = "";       // the terminal's own grey on black again
};

// The writer's one state: what was drawn, what the caller's screen shows, the two cursors.
// drawn and shown hold the known regime, after the first form feed.
struct screen_state {
    screen_options options;     // as given to screen_start
    const screen_codes* codes;  // the codes of options.emu
    bool known;                 // a form feed was drawn: the caller's screen is modelled
    std::string stream;         // bytes of the unknown-screen regime not flushed yet
    screen_cell drawn[screen_rows][screen_columns];  // what the plug-in drew
    screen_cell shown[screen_rows][screen_columns];  // what the caller's screen shows
    int column;                       // drawing cursor, 1..80, or unknown before the first move
    int row;                          // drawing cursor, 1..25, or unknown
    int color;                        // drawing colour 0..15
    screen_term term;                 // the terminal once every byte sent or queued has arrived
    screen_term term_flushed;         // the terminal as the last flush left it
    int scrolled;                     // rows the drawing scrolled since the last flush or form feed
    char glyph[256][4];               // the bytes that show each code page 437 character
    unsigned char glyph_length[256];  // how many of those bytes there are, 1..3
    int color_cost[17][16];           // bytes of the shortest code from colour+1 to colour
    unsigned char absolute_cost[screen_rows][screen_columns];  // bytes of the move to each cell
    unsigned char step_cost[4][screen_columns];  // bytes of 0..79 steps each way (at most 158)
};

extern screen_state screen_model;

// On black, a space in any colour and any character in black are blank.
inline bool screen_blank(const screen_cell& c)
{
    return c.color >= 0 && (c.glyph == ' ' || c.color == 0);
}

// Whether two cells look the same to the caller.
inline bool screen_same_look(const screen_cell& a, const screen_cell& b)
{
    if (a.color < 0 || b.color < 0)
        return false;
    if (screen_blank(a) || screen_blank(b))
        return screen_blank(a) && screen_blank(b);
    return a.glyph == b.glyph && (a.color == b.color || !screen_model.codes->caps.color);
}

// A cell to send in this frame.
struct screen_change {
    int column;           // 1..80
    int row;              // 1..25
    unsigned char glyph;  // what to send; ' ' for a cell that only has to look blank
    int color;            // colour it needs; ignored for a blank
};

// One way of bringing the screen to the drawing: the screen after its opening bytes (a clear,
// a scroll or nothing), the cells still to send and which of them are sent so far.
struct screen_plan {
    screen_cell base[screen_rows][screen_columns];  // the screen after the opening bytes
    short index[screen_rows][screen_columns];       // which change a cell is, or -1
    std::vector<screen_change> changes;             // in screen order, top to bottom, left to right
    std::uint32_t mask;                             // changes sent so far, in an exact search
    int sent_below;                                 // changes below this index are sent, in a run
};

// codes.cpp: chooses the codes of options.emu and prices every colour change.
void screen_codes_start(const screen_options& options);
// The colour code from t's colour to to, appended where out is given; sets t's colour.
int screen_append_color(std::string* out, screen_term& t, int to);

inline int screen_color_cost(int from, int to)
{
    return screen_model.color_cost[from + 1][to];
}

// glyph.cpp: the bytes of each code page 437 character, in UTF-8 or as they are.
void screen_glyph_load(const screen_options& options);
unsigned char screen_glyph_stand_in(unsigned char c);  // what a drawn byte shows as

inline void screen_append_glyph(std::string* out, unsigned char glyph)
{
    if (out != nullptr)
        out->append(screen_model.glyph[glyph], screen_model.glyph_length[glyph]);
}

// move.cpp: the cheapest move of the cursor to (column, row), appended where out is given. p,
// when given, lets the move reprint cells of that frame's screen. Updates t.
int screen_move_cursor(const screen_plan* p, screen_term& t, int column, int row, std::string* out);

// The cursor after a character at column of row: the next cell; after the last column,
// unknown on a terminal that wraps (terminals differ on whether the wrap waits for the next
// character), else still there. Inline, as the glyph above: the order search runs through
// both for every step it tries.
inline void screen_term_advance(screen_term& t, int column, int row)
{
    if (column < screen_columns) {
        t.column = column + 1;
        t.row = row;
    } else if (screen_model.codes->caps.wraps) {
        t.column = unknown;
        t.row = unknown;
    } else {
        t.column = column;
        t.row = row;
    }
}

// order.cpp: the cells of one frame in an order, their bytes appended where out is given.
// Every order, for few cells; finish, when given, is where the cursor must end.
int screen_order_exact(screen_plan& p, screen_term& t, const screen_term* finish, std::string* out);
int screen_order_runs(screen_plan& p, screen_term& t, std::string* out);  // row by row
int screen_order_floor(screen_plan& p, const screen_term& t);  // a bound from below on any order

// plan.cpp: one frame on the known screen.
void screen_plan_flush(std::string& out, bool place_cursor);
std::size_t screen_plan_floor(bool place_cursor);
