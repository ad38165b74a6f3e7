// Presentation of the note: the plain line, the pulse and the sweeps, all on row 13.
#pragma once

#include <cstdint>

void show_note(const char* text, std::int16_t style);
void show_sweep(const char* text, std::int16_t style, std::int8_t x0);
