// The screen writer's model: what the plug-in drew and what the caller's terminal shows, and the
// public calls. Until the first form feed nobody knows the caller's screen, so drawing is
// streamed as it comes; after it, each flush plans the frame (plan.cpp). Telnet escaping and
// the write itself belong to the channel; when to flush belongs to the host.
#include "door/screen/writer.h"

#include <algorithm>
#include <cstring>

screen_state screen_model;

namespace {

constexpr char form_feed = '\x0c';

// ---- drawing on the known screen

void known_line_feed()
{
    if (screen_model.row < screen_rows) {
        ++screen_model.row;
        return;
    }
    std::memmove(screen_model.drawn[0], screen_model.drawn[1],
                 sizeof screen_model.drawn - sizeof screen_model.drawn[0]);
    for (screen_cell& c : screen_model.drawn[screen_rows - 1])
        c = screen_cell{' ', 7};
    ++screen_model.scrolled;
}

void known_form_feed()
{
    for (auto& row : screen_model.drawn)
        for (screen_cell& c : row)
            c = screen_cell{' ', 7};
    screen_model.column = 1;
    screen_model.row = 1;
    screen_model.scrolled = 0;
}

void known_glyph(unsigned char glyph)
{
    screen_model.drawn[screen_model.row - 1][screen_model.column - 1] =
        screen_cell{glyph, static_cast<signed char>(screen_model.color)};
    if (screen_model.column < screen_columns) {
        ++screen_model.column;
    } else {
        screen_model.column = 1;
        known_line_feed();
    }
}

void known_char(unsigned char c)
{
    switch (c) {
        case '\n':
            screen_model.column = 1;
            known_line_feed();
            break;
        case '\r':
            screen_model.column = 1;
            break;
        case '\f':
            known_form_feed();
            break;
        default:
            known_glyph(screen_glyph_stand_in(c));
    }
}

// ---- streaming while the screen is unknown

// The terminal's cursor to the drawing cursor, where the drawing knows where that is. Text
// alone never knows it (screen_move is ignored there), so it never moves.
void stream_place_cursor()
{
    if (screen_model.column == unknown)
        return;
    screen_move_cursor(nullptr, screen_model.term, screen_model.column, screen_model.row,
                       &screen_model.stream);
}

void stream_glyph(unsigned char glyph)
{
    if (screen_model.codes->caps.positions) {
        stream_place_cursor();
        // A blank needs no colour once the background is known to be black.
        if ((glyph == ' ' || screen_model.color == 0) && screen_model.term.color != unknown_color)
            glyph = ' ';
        else
            screen_append_color(&screen_model.stream, screen_model.term, screen_model.color);
    }
    screen_append_glyph(&screen_model.stream, glyph);
    if (screen_model.column == unknown)
        return;
    screen_term_advance(screen_model.term, screen_model.column, screen_model.row);
    if (screen_model.column < screen_columns) {
        ++screen_model.column;
    } else {
        screen_model.column = 1;
        screen_model.row = std::min(screen_model.row + 1, screen_rows);
    }
}

void stream_line_feed()
{
    if (screen_model.column != unknown) {
        if (screen_model.term.row != screen_model.row)
            screen_move_cursor(nullptr, screen_model.term, 1, screen_model.row,
                               &screen_model.stream);
        screen_model.column = 1;
        screen_model.row = std::min(screen_model.row + 1, screen_rows);
        screen_model.term.column = screen_model.column;
        screen_model.term.row = screen_model.row;
    }
    screen_model.stream += "\r\n";
}

void stream_carriage_return()
{
    if (screen_model.column != unknown) {
        screen_model.column = 1;  // reached by the next character's move
        return;
    }
    screen_model.stream += '\r';
}

// The first form feed: everything streamed since the last flush is about to be cleared away,
// so it need not be sent. Text alone models nothing and sends the form feed itself.
void stream_form_feed()
{
    if (!screen_model.codes->caps.positions) {
        screen_model.stream += form_feed;
        return;
    }
    screen_model.stream.clear();
    screen_model.term = screen_model.term_flushed;
    for (auto& row : screen_model.shown)
        for (screen_cell& c : row)
            c = screen_cell{'?', unknown_color};
    screen_model.known = true;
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
            stream_glyph(screen_glyph_stand_in(c));
    }
}

void screen_char(unsigned char c)
{
    if (screen_model.known)
        known_char(c);
    else
        stream_char(c);
}

void screen_glyph(unsigned char c)
{
    unsigned char glyph = screen_glyph_stand_in(c);
    if (screen_model.known)
        known_glyph(glyph);
    else
        stream_glyph(glyph);
}

}  // namespace

void screen_start(const screen_options& options)
{
    screen_model.options = options;
    screen_model.known = false;
    screen_model.stream.clear();
    screen_model.column = unknown;
    screen_model.row = unknown;
    screen_model.color = 7;
    screen_model.term = screen_term{unknown, unknown, unknown_color};
    screen_model.term_flushed = screen_model.term;
    screen_model.scrolled = 0;
    screen_glyph_load(options);
    screen_codes_start(options);
}

void screen_text(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        screen_char(static_cast<unsigned char>(text[i]));
}

void screen_data(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            screen_char(c);
        else
            screen_glyph(c);
    }
}

void screen_put(unsigned char c)
{
    screen_glyph(c);
}

void screen_color(int color)
{
    screen_model.color = color & 15;
}

void screen_move(int column, int row)
{
    if (!screen_model.codes->caps.positions)
        return;
    screen_model.column = std::clamp(column, 1, screen_columns);
    screen_model.row = std::clamp(row, 1, screen_rows);
}

void screen_flush(std::string& out, bool place_cursor)
{
    if (screen_model.known) {
        screen_plan_flush(out, place_cursor);
        return;
    }
    if (place_cursor)
        stream_place_cursor();
    out += screen_model.stream;
    screen_model.stream.clear();
    screen_model.term_flushed = screen_model.term;
}

std::size_t screen_flush_floor(bool place_cursor)
{
    if (!screen_model.known)
        return screen_model.stream.size();
    return screen_plan_floor(place_cursor);
}

void screen_finish(std::string& out)
{
    screen_flush(out, true);
    if (screen_model.term.color == 7)
        return;
    out += screen_model.codes->finish;
    screen_model.term.color = 7;
}

void screen_abandon(std::string& out)
{
    const screen_codes& codes = *screen_model.codes;
    if (!codes.caps.positions) {
        out += form_feed;
        return;
    }
    out += codes.clear;  // AVATAR's clear sets a colour of its own, so the colours come after
    out += codes.finish;
    if (codes.after_clear.column == unknown) {  // ANSI's clear leaves the cursor where it was
        char code[screen_code_size];
        out.append(code, static_cast<std::size_t>(codes.absolute(1, 1, code)));
    }
    screen_model.stream.clear();
    screen_model.known = false;
    screen_model.term = screen_term{1, 1, 7};
}
