// Presentation of the note: the plain line, the pulse and the sweeps, all on note_row.
#pragma once

#include <cstdint>

constexpr std::int16_t style_count = 9;  // styles 1..style_count; 0 draws one of them
constexpr std::int16_t note_row = 13;    // the row every animated style draws on

void show_note(const char* text, std::int16_t style);
void show_sweep(const char* text, std::int16_t style, std::int8_t x0);
