// The real door on a fresh pseudo-terminal (cooked, 80x25), the way a BBS or a sysop's shell
// starts it: its output read into a libvterm screen, keys sent, its exit awaited, and the
// terminal's modes read before and after. Every wait has a bound, so a hang fails a test.
#pragma once

#include "tests/vterm_screen.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>
#include <termios.h>

struct pty_launch {
    std::vector<std::string> args;  // after the program name
    std::vector<std::string> env;   // the whole environment ("NAME=value")
    std::string cwd;                // empty: the test's own
    bool utf8 = false;              // read the output as UTF-8
    bool errors_on_pty = false;     // standard error on the terminal too, as forkpty gives it
    bool errors_unread = false;     // standard error a pipe whose reading end is already closed
    int pass_fd = -1;               // a descriptor the door inherits ...
    int pass_as = -1;               // ... under this number
    bool output_full = false;       // the terminal starts holding all it queues for the caller
    long long file_size_limit = -1; // the most bytes a file the door writes may hold, or -1
    // Started as a shell starts a job: its own process group, the foreground one, under a
    // session leader that waits for it. Only then does SIGTSTP stop it (a session leader's
    // group is orphaned, and the kernel drops the stop).
    bool as_job = false;
    std::string program;  // the program run; empty: test_door() (a path inside root if set)
    std::string root;     // not empty: the door runs chrooted there, and cwd is inside it
    std::string ptmx;     // not empty: the terminal is made by this multiplexer (a private devpts)
};

struct pty_session {
    pid_t pid = -1;         // the door, or in a job its session leader, until reaped
    pid_t job_door = -1;    // in a job: the door (the leader exits with its code, or 128 + signal)
    int master = -1;        // the caller's side of the terminal
    int slave = -1;         // kept open here so the modes can be read after the exit
    int error_pipe = -1;    // the door's standard error
    vterm_screen screen{};  // what the caller sees
    std::string output;     // every byte the door sent to the terminal
    std::string errors;     // everything on standard error
    termios before{};       // the terminal's modes before the door started
    int status = -1;        // wait status, once reaped
};

// Starts the door with the launch's arguments; false if it could not.
bool pty_session_start(pty_session& session, const pty_launch& launch);
// Reads output until done() holds or timeout_ms passes; returns done().
bool pty_session_wait_for(pty_session& session, const std::function<bool()>& done, int timeout_ms);
// Reads output until some row of the screen holds text.
bool pty_session_wait_for_text(pty_session& session, const std::string& text, int timeout_ms);
void pty_session_send(pty_session& session, const std::string& keys);
// Reads output until the door exits (true) or timeout_ms passes (false). With each_byte, the
// screen takes the output a byte at a time and each_byte is called after every one, so that no
// screen the door drew passes unseen however many frames one read brings: on a loaded machine
// the reader falls behind the door's pauses and reads seconds of frames at once.
bool pty_session_wait_exit(pty_session& session, int timeout_ms,
                           const std::function<void()>& each_byte = {});
// The terminal's modes now.
termios pty_session_modes(const pty_session& session);
bool pty_session_raw(const pty_session& session);  // no echo, no line editing
// The door's state letter in /proc (R, S, T for stopped ...), or '?'.
char pty_session_door_state(const pty_session& session);
// Kills the door if it still runs, reaps it, closes everything.
void pty_session_close(pty_session& session);

// The whole screen as text, one line per row, for failure messages.
std::string pty_session_dump(const pty_session& session);
bool pty_session_screen_has(const pty_session& session, const std::string& text);
bool pty_modes_equal(const termios& a, const termios& b);
