// The door's standard input, output and error as it was started with them: their places held
// when one came closed, and whether the output is a terminal that positions the cursor. Each
// platform answers in its own file (standard_posix.cpp, standard_windows.cpp).
#pragma once

constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;
constexpr int standard_error_fd = 2;

// A standard descriptor closed at start would be taken by the first file the door opens: its
// signal pipe became the screen, and the run waited out its idle limit writing to it. Each
// closed place is held by the null device.
void standard_fill_descriptors();
// A write the door cannot make fails as a write, never as a signal whose default action ends
// the door with its terminal raw and its line lost: SIGPIPE for standard error that is a pipe
// nobody reads, SIGXFSZ for a log file at the file-size limit (`ulimit -f`, systemd's
// LimitFSIZE=). Made first of all, so that even an option error is logged and gets its status.
void standard_ignore_write_signals();
// Standard output is a terminal that can position the cursor (not TERM=dumb).
bool standard_output_positions();
