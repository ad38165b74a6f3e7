// The state of one run: the four parameters as read, the path buffer and the message buffer.
// run_plugin sets it up; the picker, the presentation and the sysop's preview read or fill it.
#pragma once

#include <cstdint>

constexpr int message_size = 70;  // a note of at most 69 characters and its NUL
constexpr int path_size = 4096;   // the platform's longest path, so no path is ever cut short
constexpr char exclusion_list_name[] = "KESTRUNE.BAD";  // in the host's directory, slot 14

extern std::int16_t run_style;          // 0: drawn at random; 1..style_count: a style
extern std::int16_t run_delay;          // milliseconds
extern std::int16_t run_sensitivity;    // a note shows on one run in this many
extern char run_path[path_size];        // the exclusion list's name, then the notes path
extern char run_message[message_size];  // the note on its way to the screen
