// The screen writer read back through a terminal: libvterm for ANSI, a small decoder here for
// AVATAR/0. At every flush the terminal must show what a plain model of the drawing shows;
// bytes are compared only where their count is the point.
#include "door/screen/screen.h"
#include "tests/avatar_screen.h"
#include "tests/vterm_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Plays drawing scripts into the screen writer and, step by step, into a plain model, then
// compares the two pictures. A script is a list of op values in which a pause or a key marks a
// flush, and a key also asks for the cursor to be in place. check_script feeds the flushed bytes
// to a terminal chosen by emulation, and differences() compares looks, not bytes. The writer's
// state is shared by all its calls, so each script or case begins with screen_start. The later
// tests leave the terminal out and check the bytes themselves.
constexpr int columns = 80;
constexpr int rows = 25;

// ---- drawing scripts

enum class op_kind { text, put, color, move, pause, key };

struct op {
    op_kind kind;
    std::string text;  // text
    int a;             // put: character; color; move: column; 
    int b;             // move: row
};

using script = std::vector<op>;

op text(const std::string& s) { return {op_kind::text, s, 0, 0}; }
op put(unsigned char c) { return {op_kind::put, "", c, 0}; }
op color(int c) { return {op_kind::color, "", c, 0}; }
op move(int column, int row) { return {op_kind::move, "", column, row}; }
op pause() { return {op_kind::pause, "", 0, 0}; }
op key() { return {op_kind::key, "", 0, 0}; }

void add(script& s, const script& more) { s.insert(s.end(), more.begin(), more.end()); }

// The five phases of a pulse: the whole note reprinted in each colour.
script pulse(const std::string& note, int x0)
{
    script s;
    // The text and its place stay the same from phase to phase, so a frame differs from the one
    // before in colour alone.
    for (int c : {8, 7, 15, 7, 8}) {
        add(s, {move(x0, 13), color(c), text(note), pause()});
    }
    return s;
}

// A sweep: a head in the first colour running right (and left, mirrored), fading behind it
// through the others; each put with its own move and colour, one pause per frame.
script sweep(const std::string& note, int x0, const std::vector<int>& levels, bool mirrored)
{
    script s;
    int length = static_cast<int>(note.size());
    int k = static_cast<int>(levels.size());
    // The extra k - 1 frames let the tail run out after the head has left: 57 letters and 3 levels
    // take 59 frames, and each letter ends in the last level.
    for (int frame = 0; frame < length + k - 1; ++frame) {
        // Goes from the tail to the head, so that where the mirrored sweeps cross, the head is put
        // last and wins. With 57 letters and levels 15, 7, 8, frame 29 puts letter 27 in 8 as a
        // tail and then in 15 as the mirrored head.
        for (int j = k - 1; j >= 0; --j) {
            // The letter that level j has reached in this frame: with three levels, frame 4
            // colours letters 2, 3 and 4 in levels 2, 1 and 0. Before the start or past the end
            // there is nothing to put.
            int i = frame - j;
            if (i < 0 || i >= length)
                continue;
            add(s, {move(x0 + i, 13), color(levels[j]), put(static_cast<unsigned char>(note[i]))});
            if (mirrored) {
                int m = length - 1 - i;
                add(s, {move(x0 + m, 13), color(levels[j]), put(static_cast<unsigned char>(note[m]))});
            }
        }
        s.push_back(pause());
    }
    return s;
}

const std::string note = "Dial in tonight: the sysop is awake and the coffee is hot";
// Centres the note: 57 is its length, written out by hand, so the two change together. 57 / 2 is
// 28, which gives columns 12 to 68.
constexpr int note_x0 = 40 - 57 / 2;

script text_screens()
{
    // No form feed at first, so this draws over what the BBS left. The 85 signs wrap after column
    // 80 and leave 5 on the next row, and the carriage return lets "  over" replace "end of",
    // leaving "  over line".
    script s{color(11), text("Kestrune\n"), move(1, 3), color(7),
             text(std::string(85, '=') + "\nend of line\r  over"), color(14),
             text("\n\xb0\xb1\xdb box \xc4\xc4 caf\x82"), key(), move(30, 20), text("\nnext"), key()};
    add(s, {text("\f"), color(15), text("The notes\n\n"), color(7),
            text("  one\n  two\n  three"), key(), text("\f"), key()});
    return s;
}

script pulse_screen()
{
    script s{text("\f")};
    add(s, pulse(note, note_x0));
    add(s, {text("\f"), key()});
    return s;
}

script sweep_screen(const std::vector<int>& levels, bool mirrored)
{
    script s{text("\f")};
    add(s, sweep(note, note_x0, levels, mirrored));
    add(s, {text("\f"), key()});
    return s;
}

script scattered_moves()
{
    script s{text("\f")};
    int column = 1;
    for (int i = 0; i < 40; ++i) {
        // Jumps about within columns 1 to 80, from 1 to 49 first. The rows below stay within 1 to
        // 24, so nothing scrolls.
        column = (column * 37 + 11) % columns + 1;
        int row = (i * 7) % 24 + 1;
        add(s, {move(column, row), color(i % 15 + 1), put(static_cast<unsigned char>('a' + i % 26))});
        if (i % 3 == 2)
            s.push_back(pause());
        // At i = 20 this follows a pause directly, so a flush comes with nothing new drawn and
        // just the cursor to place.
        if (i % 7 == 6)
            s.push_back(key());
    }
    // Stops at column 79 of the last row, because a character in column 80 there would scroll the
    // screen.
    add(s, {move(80, 1), put('R'), move(1, 25), put('L'), move(79, 25), put('Z'), key()});
    return s;
}

script last_column()
{
    // Fills column 80 in several ways. "abcd" from column 78 puts its d at the start of row 6, and
    // the z after the pause lands in column 1 of row 13, though the flush came between it and the
    // y. The last '!' fills the bottom right corner, which scrolls it up to row 24.
    return {text("\f"), move(78, 5), color(12), text("abcd"), key(), move(80, 24), put('x'), key(),
            move(80, 12), put('y'), pause(), put('z'), pause(), move(75, 25), text("tail\n"), key(),
            move(80, 25), put('!'), key()};
}

script scrolling()
{
    script s{text("\f")};
    for (int i = 1; i <= 27; ++i)
        add(s, {color(i % 7 + 8), text("line " + std::to_string(i) + "\n")});
    add(s, {pause(), color(10), text("after\n\n\n"), pause(), move(1, 25), text("bottom\n"), key()});
    return s;
}

script control_bytes()
{
    // The literal is split where a letter such as b or e would otherwise be read as part of the
    // hex escape before it. The \x1b[31m inside is text here: its escape byte must show as a glyph
    // and not change a colour.
    const std::string bad = "a\x07" "b\x08" "c\td\x0b" "e\x1b[31mf\x16\x01g\x19h\x01\x7f" "i";
    // The same byte means different things in the two calls: a form feed or carriage return in
    // text() acts, while in put() it is drawn as a character.
    return {text(bad + "\r\n"), text("\f"), move(5, 10), color(10), text(bad), put(0x1b), put('\0'),
            put(0x0c), put('\r'), put('A'), key()};
}

script same_screen_again()
{
    script s{text("\f"), color(7), text("Menu\n 1 one\n 2 two\n")};
    // Clears and draws the whole menu again, though the result differs from the first only in
    // "two" becoming "twice".
    add(s, {key(), text("\f"), color(7), text("Menu\n 1 one\n 2 twice\n"), key()});
    // Six of the thirty dashes are covered by black letters on black, which must look like a gap.
    add(s, {text("\f"), color(9), move(10, 10), text(std::string(30, '-')), color(0), move(12, 10), text("hidden"),
            pause()});
    return s;
}

struct named_script {
    const char* name;
    script steps;
    bool few_cells;  // no frame changes more than ten cells: each flush searches every order
};

std::vector<named_script> scripts()
{
    // A sweep's frame puts one cell for each level, or two when mirrored. The widest here is the
    // mirrored one with four levels, at 4 * 2 = 8 cells, still within the ten that few_cells
    // allows.
    return {
        {"text_screens", text_screens(), false},
        {"pulse", pulse_screen(), false},
        {"sweep", sweep_screen({15, 7, 8}, false), true},
        {"sweep_mirrored", sweep_screen({15, 7, 8}, true), true},
        {"sweep_to_black_mirrored", sweep_screen({15, 7, 8, 0}, true), true},
        {"sweep_five", sweep_screen({15, 11, 3, 9, 1}, false), true},
        {"scattered_moves", scattered_moves(), true},
        {"last_column", last_column(), true},
        {"scrolling", scrolling(), false},
        {"control_bytes", control_bytes(), false},
        {"same_screen_again", same_screen_again(), false},
    };
}

// ---- what a caller sees

struct seen_cell {
    std::uint32_t ch;  // code point, or the byte without UTF-8
    int color;         // foreground 0..15
    int background;    // 0..7
};

bool looks_blank(const seen_cell& c)
{
    // Ink in the colour of its background cannot be seen, so it counts as a space.
    return c.ch == ' ' || c.color == c.background;
}

bool looks_same(const seen_cell& a, const seen_cell& b)
{
    // The background shows even in an empty cell, so it has to match first. After that two blanks
    // are alike whatever their colours: a space in 7 equals a space in 12, and both equal a black
    // letter on black.
    if (a.background != b.background)
        return false;
    if (looks_blank(a) || looks_blank(b))
        return looks_blank(a) && looks_blank(b);
    return a.ch == b.ch && a.color == b.color;
}

struct seen_screen {
    seen_cell cells[rows][columns];
    int column;
    int row;
};

// How the drawing should look, as a plain model: every character where the cursor is, in the
// current colour, with the wrap and the scroll as drawn.
struct reference {
    seen_screen screen;
    int color = 7;
    bool utf8 = false;
};

// The glyphs the scripts use, and the stand-ins for control bytes.
std::uint32_t expected_glyph(unsigned char c, bool utf8)
{
    if (c == 0 || c == '\t')
        return ' ';
    if (c < 0x20 || c == 0x7F) {
        // Without UTF-8 a control byte is expected as a question mark, since sending it raw would
        // make the terminal act on it.
        if (!utf8)
            return '?';
        switch (c) {
        case 0x01: return 0x263A;
        case 0x07: return 0x2022;
        case 0x08: return 0x25D8;
        case 0x0B: return 0x2642;
        case 0x0C: return 0x2640;
        case 0x0D: return 0x266A;
        case 0x16: return 0x25AC;
        case 0x19: return 0x2193;
        case 0x1B: return 0x2190;
        case 0x7F: return 0x2302;
        // Fails the test instead of guessing, so a script that uses another control byte needs its
        // code point added above.
        default: ADD_FAILURE() << "no test glyph for " << int(c); return 0;
        }
    }
    // Without UTF-8 the terminal reports plain bytes, so the byte itself is the expected value.
    if (c < 0x80 || !utf8)
        return c;
    switch (c) {
    case 0x82: return 0x00E9;
    case 0xB0: return 0x2591;
    case 0xB1: return 0x2592;
    case 0xC4: return 0x2500;
    case 0xDB: return 0x2588;
    default: ADD_FAILURE() << "no test glyph for " << int(c); return 0;
    }
}

void reference_line_feed(reference& r)
{
    // Moves down without touching the column. On the last row the picture moves up instead and the
    // cursor's row stays at 25.
    if (r.screen.row < rows) {
        ++r.screen.row;
        return;
    }
    for (int row = 0; row + 1 < rows; ++row)
        for (int column = 0; column < columns; ++column)
            r.screen.cells[row][column] = r.screen.cells[row + 1][column];
    // The new row is blank on black in any case, so a scroll that pulled the BBS's blue background
    // in would be reported.
    for (seen_cell& c : r.screen.cells[rows - 1])
        c = seen_cell{' ', 7, 0};
}

void reference_glyph(reference& r, unsigned char c)
{
    r.screen.cells[r.screen.row - 1][r.screen.column - 1] = seen_cell{expected_glyph(c, r.utf8), r.color, 0};
    // Wraps as soon as column 80 is filled: column 81 becomes column 1 of the next row, and on row
    // 25 this scrolls.
    if (++r.screen.column > columns) {
        r.screen.column = 1;
        reference_line_feed(r);
    }
}

void reference_char(reference& r, unsigned char c)
{
    // A line feed includes the return to column 1. Bytes other than these three are drawn, control
    // bytes included.
    if (c == '\n') {
        r.screen.column = 1;
        reference_line_feed(r);
    } else if (c == '\r') {
        r.screen.column = 1;
    } else if (c == '\f') {
        for (auto& row : r.screen.cells)
            for (seen_cell& cell : row)
                cell = seen_cell{' ', 7, 0};
        r.screen.column = 1;
        r.screen.row = 1;
    } else {
        reference_glyph(r, c);
    }
}

// ---- the terminals, one row per emulation

struct terminal {
    // Set by terminal_open. It decides which of the two screens below is in use; the other stays
    // untouched.
    const struct terminal_kind* kind;
    vterm_screen vt;
    avatar_screen av;
};

// Something the BBS left behind: text in odd colours and the cursor mid-screen, on blue.
const std::string leftover = "\x1b[0;44;1;33m\x1b[2J\x1b[HBBS main menu\r\n(G)oodbye\x1b[5;10H";

void vterm_open(terminal& t, bool utf8)
{
    t.vt = vterm_screen_open(utf8);
    vterm_screen_feed(t.vt, leftover);
}

void vterm_feed(terminal& t, const std::string& bytes)
{
    vterm_screen_feed(t.vt, bytes);
}

seen_screen vterm_look(const terminal& t)
{
    seen_screen s{};
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column)
            s.cells[row - 1][column - 1] = seen_cell{vterm_screen_char(t.vt, column, row),
                                                     vterm_screen_color(t.vt, column, row),
                                                     vterm_screen_background(t.vt, column, row)};
    vterm_screen_cursor(t.vt, s.column, s.row);
    return s;
}

void vterm_close(terminal& t)
{
    vterm_screen_close(t.vt);
}

void avatar_open(terminal& t, bool)
{
    // Attribute 0x1E is background 1 in the high half and colour 14 in the low half, the same pair
    // the menu's cells get below.
    avatar_screen_reset(t.av, 0x1E);
    std::string menu = "BBS main menu";
    for (std::size_t i = 0; i < menu.size(); ++i)
        t.av.cells[0][i] = avatar_cell{static_cast<unsigned char>(menu[i]), 14, 1};
    // The same cursor position that the leftover text gives the ANSI terminal.
    t.av.column = 10;
    t.av.row = 5;
}

void avatar_feed(terminal& t, const std::string& bytes)
{
    avatar_screen_feed(t.av, bytes);
}

seen_screen avatar_look(const terminal& t)
{
    seen_screen s{};
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            const avatar_cell& c = t.av.cells[row][column];
            s.cells[row][column] = seen_cell{c.ch, c.color, c.background};
        }
    s.column = t.av.column;
    s.row = t.av.row;
    return s;
}

void avatar_close(terminal& t)
{
    // The decoder collects what it objects to while it is fed, and this one check at the end
    // covers the whole script, the bytes of screen_finish included.
    EXPECT_EQ(t.av.faults, "");
}

struct terminal_kind {
    emulation emu;
    void (*open)(terminal& t, bool utf8);  // the terminal as the BBS left it
    void (*feed)(terminal& t, const std::string& bytes);
    seen_screen (*look)(const terminal& t);
    void (*close)(terminal& t);  // checks what only the end can tell
};

// A new emulation needs a row here and one in configs. Plain ASCII has neither, as it cannot place
// anything, and is tested by its bytes alone.
const terminal_kind terminal_kinds[] = {
    {emulation::ansi, vterm_open, vterm_feed, vterm_look, vterm_close},
    {emulation::avatar, avatar_open, avatar_feed, avatar_look, avatar_close},
};

void terminal_open(terminal& t, const screen_options& options)
{
    for (const terminal_kind& kind : terminal_kinds)
        if (kind.emu == options.emu)
            t.kind = &kind;
    ASSERT_NE(t.kind, nullptr) << "no terminal for this emulation";
    t.kind->open(t, options.utf8);
}

void terminal_feed(terminal& t, const std::string& bytes)
{
    t.kind->feed(t, bytes);
}

seen_screen terminal_look(const terminal& t)
{
    return t.kind->look(t);
}

std::string describe(const seen_cell& c)
{
    std::string s = c.ch < 0x80 ? std::string(1, static_cast<char>(c.ch)) : "U+" + std::to_string(c.ch);
    return "'" + s + "'/" + std::to_string(c.color) + "/" + std::to_string(c.background);
}

// Every difference in look between the two screens, at most a few, as text.
std::string differences(const seen_screen& want, const seen_screen& got, bool with_cursor)
{
    std::string out;
    int shown = 0;
    for (int row = 1; row <= rows; ++row)
        for (int column = 1; column <= columns; ++column) {
            const seen_cell& a = want.cells[row - 1][column - 1];
            const seen_cell& b = got.cells[row - 1][column - 1];
            // The count goes up for differing cells only, because looks_same is tested first. Six
            // of them are described, which keeps a failure readable when a whole screen is off.
            if (!looks_same(a, b) && shown++ < 6)
                out += "(" + std::to_string(column) + "," + std::to_string(row) + ") want " + describe(a) + " got "
                       + describe(b) + "\n";
        }
    if (with_cursor && (want.column != got.column || want.row != got.row))
        out += "cursor want (" + std::to_string(want.column) + "," + std::to_string(want.row) + ") got ("
               + std::to_string(got.column) + "," + std::to_string(got.row) + ")\n";
    return out;
}

struct config {
    const char* name;
    screen_options options;
};

// The two flags are UTF-8 output and the separate codes for bright colours.
const config configs[] = {
    {"ansi", {emulation::ansi, false, false}},
    {"ansi_utf8", {emulation::ansi, true, false}},
    {"ansi_bright_codes", {emulation::ansi, true, true}},
    {"avatar", {emulation::avatar, false, false}},
};

// Hands a drawing step to the writer; false for a flush, which is the caller's to make.
bool draw_step(const op& o)
{
    switch (o.kind) {
    case op_kind::text:
        screen_text(o.text.data(), o.text.size());
        return true;
    case op_kind::put:
        screen_put(static_cast<unsigned char>(o.a));
        return true;
    case op_kind::color:
        screen_color(o.a);
        return true;
    case op_kind::move:
        screen_move(o.a, o.b);
        return true;
    case op_kind::pause:
    case op_kind::key:
        break;
    }
    return false;
}

// The same drawing step on the plain model.
void reference_step(reference& r, const op& o)
{
    switch (o.kind) {
    case op_kind::text:
        for (char ch : o.text)
            reference_char(r, static_cast<unsigned char>(ch));
        break;
    case op_kind::put:
        reference_glyph(r, static_cast<unsigned char>(o.a));  // a character, whatever its byte
        break;
    case op_kind::color:
        r.color = o.a;
        break;
    case op_kind::move:
        r.screen.column = o.a;
        r.screen.row = o.b;
        break;
    case op_kind::pause:
    case op_kind::key:
        break;
    }
}

// Runs a script through the writer into a terminal and holds every flush to the reference.
void check_script(const named_script& s, const config& c)
{
    SCOPED_TRACE(std::string(s.name) + " on " + c.name);
    terminal t{};
    terminal_open(t, c.options);
    reference r;
    r.utf8 = c.options.utf8;
    // The model starts from what the terminal shows, old text, blue and cursor included, because
    // some scripts draw before their first form feed.
    r.screen = terminal_look(t);
    screen_start(c.options);
    int flushes = 0;
    for (const op& o : s.steps) {
        // Drawing steps go to both sides and wait; only a pause or a key goes on to the flush and
        // the comparison below.
        if (draw_step(o)) {
            reference_step(r, o);
            continue;
        }
        std::string bytes;
        screen_flush(bytes, o.kind == op_kind::key);
        terminal_feed(t, bytes);
        // The cursor is compared after a key, where the flush was asked to place it. After a pause
        // its position is left open.
        std::string diff = differences(r.screen, terminal_look(t), o.kind == op_kind::key);
        EXPECT_EQ(diff, "") << "at flush " << flushes;
        ++flushes;
    }
    std::string rest;
    screen_finish(rest);
    // The closing bytes go through the terminal too, so that the check made on closing covers
    // them.
    terminal_feed(t, rest);
    t.kind->close(t);
}

TEST(Screen, EveryFlushShowsTheDrawing)
{
    for (const named_script& s : scripts())
        for (const config& c : configs)
            check_script(s, c);
}

// ---- bytes, where their count is the point

// The planner chooses among a frame's ways by counting their bytes, from each emulation's code
// costs: the count is never above what it sends, and is exactly that where every order was
// searched. A cost that disagrees with its code shows here.
TEST(Screen, CountedBytesAreTheBytesSent)
{
    for (const named_script& s : scripts())
        for (const config& c : configs) {
            SCOPED_TRACE(std::string(s.name) + " on " + c.name);
            screen_start(c.options);
            int flushes = 0;
            for (const op& o : s.steps) {
                if (draw_step(o))
                    continue;
                // Has to be asked before the flush, which sends the pending changes and leaves
                // nothing to count. The cursor flag must be the same in both calls, since placing
                // the cursor costs bytes.
                std::size_t counted = screen_flush_floor(o.kind == op_kind::key);
                std::string bytes;
                screen_flush(bytes, o.kind == op_kind::key);
                if (s.few_cells)
                    EXPECT_EQ(counted, bytes.size()) << "at flush " << flushes;
                else
                    EXPECT_LE(counted, bytes.size()) << "at flush " << flushes;
                ++flushes;
            }
        }
}

std::string flushed(bool place_cursor = false)
{
    std::string out;
    screen_flush(out, place_cursor);
    return out;
}

void draw(const std::string& s)
{
    screen_text(s.data(), s.size());
}

TEST(Screen, NothingDrawnSendsNothing)
{
    for (const config& c : configs) {
        screen_start(c.options);
        draw("\f");
        screen_move(note_x0, 13);
        screen_color(11);
        draw(note);
        // Sends the frame and places the cursor, so both flushes below start with nothing left to
        // do.
        flushed(true);
        EXPECT_EQ(flushed(false), "") << c.name;
        EXPECT_EQ(flushed(true), "") << c.name;
    }
}

TEST(Screen, RedrawingWhatIsShownSendsNothing)
{
    for (const config& c : configs) {
        screen_start(c.options);
        draw("\f");
        screen_move(10, 13);
        screen_color(11);
        draw("Hello there");
        flushed();
        // The colour is still 11, so this repeats exactly what is shown. "Hello there" began in
        // column 10, which puts its space in column 15, the cell drawn over next.
        screen_move(10, 13);
        draw("Hello");
        screen_color(12);
        screen_move(15, 13);
        draw(" ");     // a space where a space is, in another colour
        screen_color(0);
        screen_move(30, 13);
        draw("ink");   // black on black where the screen is blank
        EXPECT_EQ(flushed(), "") << c.name;
    }
}

TEST(Screen, AStepToTheNextColumnSendsNoMove)
{
    for (const config& c : configs) {
        screen_start(c.options);
        draw("\f");
        screen_color(15);
        screen_move(20, 13);
        screen_put('A');
        flushed();
        // After the A the terminal's cursor is already in column 21 and its colour is already 15,
        // so neither call may cost a byte.
        screen_move(21, 13);
        screen_color(15);
        screen_put('B');
        EXPECT_EQ(flushed(), "B") << c.name;
    }
}

TEST(Screen, AScrollIsSentAsALineFeedNotARedraw)
{
    screen_start({emulation::ansi, false, false});
    draw("\f");
    // 24 lines with their line feeds end on row 25 without a scroll, and "last" fills that row.
    // The line feed drawn after the flush is therefore the first to scroll.
    for (int i = 1; i < rows; ++i)
        draw("line " + std::to_string(i) + "\n");
    draw("last");
    flushed();
    draw("\nnew");
    EXPECT_EQ(flushed(), "\r\nnew");
}

TEST(Screen, ColourCodesAreTheShortest)
{
    struct colour_case {
        int from;
        int to;
        // With these codes, colours 8 to 15 use 90 to 97 in place of bold, so going from 9 to 1
        // needs just the 34 and no reset.
        bool bright_codes;
        const char* code;
    };
    // Without bright codes, 8 to 15 are bold plus a base colour. From 7 to 15 bold alone is
    // enough, and from 15 to 8 bold is already on, so 30 will do. From 8 to 3 bold must go, which
    // takes the 0 before the 36. The numbers follow the PC's order, where 4 is red and 3 is cyan,
    // so they become 31 and 36.
    const colour_case cases[] = {
        {7, 8, false, "\x1b[1;30m"},  {8, 7, false, "\x1b[m"},    {7, 15, false, "\x1b[1m"},
        {15, 8, false, "\x1b[30m"},   {8, 3, false, "\x1b[0;36m"}, {3, 11, false, "\x1b[1m"},
        {7, 4, false, "\x1b[31m"},    {12, 15, false, "\x1b[37m"}, {15, 7, false, "\x1b[m"},
        {7, 8, true, "\x1b[90m"},     {15, 7, true, "\x1b[m"},     {9, 1, true, "\x1b[34m"},
        {3, 11, true, "\x1b[96m"},
    };
    for (const colour_case& c : cases) {
        screen_start({emulation::ansi, false, c.bright_codes});
        draw("\f");
        screen_color(c.from);
        screen_move(1, 1);
        draw("x");
        flushed();
        screen_color(c.to);
        // Follows the x directly, so no move is needed and the bytes hold the colour code and the
        // letter alone.
        draw("y");
        EXPECT_EQ(flushed(), std::string(c.code) + "y") << c.from << " to " << c.to;
    }
}

TEST(Screen, AvatarColourIsOneAttributeCode)
{
    screen_start({emulation::avatar, false, false});
    draw("\f");
    screen_color(12);
    screen_move(1, 1);
    draw("x");
    flushed();
    screen_color(3);
    draw("y");
    // Three bytes set the colour, the last being the attribute itself: 3 on background 0.
    EXPECT_EQ(flushed(), "\x16\x01\x03y");
}

TEST(Screen, AsciiIsTheTextAlone)
{
    struct ascii_case {
        bool utf8;
        const char* out;
    };
    // Moves and colours leave no trace in either output. A line feed becomes a carriage return and
    // line feed, a tab becomes a space, and the form feed is passed on. The two control bytes turn
    // into question marks, or into their glyphs with UTF-8.
    for (const ascii_case& c : {ascii_case{false, "Hi\r\na b??\x0cz\xb0!"},
                                ascii_case{true, "Hi\r\na b\xe2\x80\xa2\xe2\x86\x90\x0cz\xe2\x96\x91!"}}) {
        screen_start({emulation::ascii, c.utf8, false});
        draw("Hi\n");
        screen_color(12);
        screen_move(5, 5);
        draw("a\tb\x07\x1b\f");
        screen_put('z');
        screen_put(0xb0);
        std::string out = flushed(true);
        screen_color(9);
        screen_move(1, 1);
        draw("!");
        // The '!' was drawn after the last flush, so finishing has to send it. It is added after
        // what out already holds, with no colour reset.
        screen_finish(out);
        EXPECT_EQ(out, c.out);
    }
}

TEST(Screen, FinishingResetsOnlyAChangedColour)
{
    screen_start({emulation::ansi, false, false});
    draw("\f");
    screen_color(12);
    draw("x");
    flushed();
    std::string out;
    screen_finish(out);
    EXPECT_EQ(out, "\x1b[0m");
    out.clear();
    // The first call has already put the colour back, so a second one has nothing to send.
    screen_finish(out);
    EXPECT_EQ(out, "");
}

}  // namespace
