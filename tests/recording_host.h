// A host for tests: it records every host call the plug-in makes, keeps a virtual 80x25
// screen with a snapshot at each pause and key wait, and lets tests set the caller's data
// and the clock the run seeds its draws from.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

enum class call_kind { print, put, color, move, wait, pause };

struct host_call {
    call_kind kind;
    std::string text;   // printed text, the put character, or the accepted keys
    int a;              // colour, column or pause in milliseconds
    int b;              // row
    bool operator==(const host_call&) const = default;
};

using calls = std::vector<host_call>;

// The calls as tests expect them, one builder per kind.
host_call call_print(const std::string& text);
host_call call_put(char c);
host_call call_color(int color);
host_call call_move(int column, int row);
host_call call_wait(const std::string& keys);
host_call call_pause(int ms);

struct virtual_cell {
    char c;
    int color;
};

struct virtual_screen {
    virtual_cell cells[25][80];
    int column;   // from 1
    int row;      // from 1
    int color;
};

struct end_of_run {};

extern std::vector<host_call> recorded_calls;
extern std::vector<virtual_screen> recorded_frames;  // the screen at each pause and wait
extern virtual_screen recorded_screen;
extern std::time_t recorded_clock;                   // what time() returns
extern int recorded_ends;                            // calls of host_end_run
extern std::vector<std::string> recorded_missing_files;  // paths host_log_missing_file got

// Resets the record and the caller: name "Ann", positioning on, every other field empty.
void recording_reset();
void recording_set_user_string(int offset, const char* text);
void recording_set_user_byte(int offset, std::uint8_t value);
void recording_set_positioning(bool on);
void recording_set_home(const char* dir);
void recording_set_slot_string(int slot, const char* text);
void recording_set_sysop(const char* text);
void recording_set_speed(std::int32_t value);

// Runs the plug-in with these parameters (argv[0] is added) and returns after its end.
void recording_run(const std::vector<std::string>& parameters);
// The text a row of a virtual screen shows, trailing blanks removed.
std::string recording_row(const virtual_screen& screen, int row);
// Printed text and put characters, concatenated in order.
std::string recording_output();
