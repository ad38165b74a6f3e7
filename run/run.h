// The run: the entry the host calls, the program-wide state of one run, and the two small
// screens (banner, Enter prompt) that the note picker reuses.
#pragma once

#include <cstdint>

constexpr int message_size = 70;  // a note of at most 69 characters and its NUL
constexpr int path_size = 4096;   // the platform's longest path, so no path is ever cut short

extern std::int16_t run_style;        // 0: drawn at random; 1..style_count: a style
extern std::int16_t run_delay;        // milliseconds
extern std::int16_t run_sensitivity;  // a note shows on one run in this many
extern char run_path[path_size];      // the exclusion list's name, then the notes path
extern char run_message[message_size];  // the note on its way to the screen

[[noreturn]] void run_plugin(int argc, char** argv);
// The decimal number at the start of text, kept to 16 bits as the run's parameters are; what
// follows the digits is ignored, and text with none reads as 0.
std::int16_t run_parameter(const char* text);
// Clears the screen and ends the run: the way every run that reached its chance ends.
[[noreturn]] void run_finish();
void show_banner();
void wait_for_enter();
