// Presentation of the note: the plain line, the pulse and the sweeps, all on note_row.
#pragma once

#include <cstdint>

constexpr std::int16_t style_count = 9;  // styles 1..style_count; 0 draws one of them
constexpr std::int16_t note_row = 13;    // the row every animated style draws on

constexpr int max_levels = 5;

struct sweep_style {
    int levels;                       // K: the head, the trail, the resting colour
    std::uint8_t colors[max_levels];  // colors[0] the head, colors[levels - 1] at rest
    bool mirrored;                    // a second head from the right end
};

// Styles 2 to style_count in order. Here rather than in sweep.cpp so that what measures the
// sweeps (bench/) reads their levels instead of knowing them.
constexpr sweep_style sweep_styles[] = {
    {3, {15, 7, 8}, false},
    {3, {15, 7, 8}, true},
    {4, {15, 7, 8, 0}, false},
    {4, {15, 7, 8, 0}, true},
    {5, {15, 11, 3, 9, 1}, false},
    {4, {15, 11, 3, 8}, false},
    {4, {15, 14, 12, 4}, false},
    {4, {15, 13, 5, 8}, false},
};
static_assert(sizeof sweep_styles / sizeof sweep_styles[0] == style_count - 1,
              "a row for every style from 2 on");

void show_note(const char* text, std::int16_t style);
void show_sweep(const char* text, std::int16_t style, std::int8_t x0);
