// The channel's state on POSIX systems: the descriptors, terminal modes, signal dispositions
// and self-pipe of a run, and the calls the POSIX files of the channel share. Included through
// state.h only.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

#include <poll.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

constexpr int channel_signal_count = 4;       // the signals that end a run
// A blocking write() to a terminal or pipe waits, with no bound, for room for all it was given;
// POLLOUT promises only some room. n_tty reports POLLOUT while fewer than 256 bytes wait in the
// driver (a UART's buffer then has room for thousands; a pty's has room for one buffer of at
// least 256), and a pipe with POLLOUT has a free page, which PIPE_BUF bytes always fit.
constexpr std::size_t channel_tty_step = 256;

struct channel_state : channel_common {
    bool interrupt_key;    // with console: Ctrl-C is read as a key, not raised as SIGINT
    bool in_socket;        // in_fd is a socket
    bool out_socket;       // out_fd is a socket: send() without blocking and without SIGPIPE
    bool out_tty;          // out_fd is a terminal: tcdrain tells when output has left
    std::size_t out_step;  // a terminal or pipe: the most one write() after POLLOUT sends, or 0
    int tty_count;         // terminals put in raw mode (stdin and stdout may be two)
    int tty_fds[2];        // those terminals
    termios tty_saved[2];  // their modes before the run
    bool action_saved[channel_signal_count];               // a handler was installed for the signal
    struct sigaction actions_saved[channel_signal_count];  // dispositions before the run
    struct sigaction pipe_saved;                           // SIGPIPE's disposition before the run
    bool cont_saved;                       // a handler was installed for SIGCONT
    struct sigaction cont_action_saved;    // its disposition before the run
    int peek[2];             // private pipe for looking at a piped input, or -1
    // wake[0] is what every wait watches where the wake has a set of its own (Linux: an epoll
    // set of the self-pipe's read end and stop_fd), else -1; wake[1] is the self-pipe's write
    // end the handlers write to.
    int wake[2];
    int wake_pipe;      // the self-pipe's read end, drained by channel_woken
    int stop_fd;        // Linux: signalfd of SIGTSTP, readable while a stop waits for the door
    int low_fds[2];     // duplicates of in_fd and out_fd made below FD_SETSIZE, closed at stop
    bool stop_blocked;  // SIGTSTP is held blocked for the run (not where it was ignored or blocked)
};

// channel_posix.cpp: the clock, what a descriptor is, and the terminal modes.
bool channel_is_pipe(int fd);
termios channel_raw_of(const termios& cooked);
void channel_set_modes(const termios* modes);  // one per terminal in raw mode, last first

// signals_posix.cpp: the handlers that only record, and acting on what they recorded.
void channel_catch_signals();  // clears what an earlier run recorded, then installs them
void channel_restore_signals();
// The self-pipe woke a wait: acts on a stop or a continue; true if the run is to end.
bool channel_woken();
bool channel_stop_pending();  // a SIGTSTP waits, blocked, for the door

// wake_*.cpp: the self-pipe and how every wait wakes on it and on a held stop. Opened after
// in_fd and out_fd are set, which it may put on descriptors of its own.
constexpr int channel_poll_most = 3;  // descriptors one wait watches besides the wake
bool channel_open_wake(std::string& error);
void channel_close_wake();
void channel_watch_stop(bool watch);  // a stop is held from now on (true), or no more
// poll() of count descriptors (POLLIN and POLLOUT; others as the system's poll takes them)
// and the wake, up to timeout_ms (-1: no bound): the count of those ready, -1 on an error;
// woken when the wake is ready, which channel_woken acts on.
int channel_poll(pollfd* fds, int count, int timeout_ms, bool& woken);

// peek_*.cpp: looking into a pipe without taking its bytes.
bool channel_open_peek();  // sets peek[] up for in_fd, or false where a pipe cannot be looked into
// Copies what waits in the pipe into channel_looked, leaving it there; as channel_look.
ssize_t channel_look_pipe();

// pause_*.cpp: the end of a pause. Waits up to timeout_ms for a hang-up or a signal, and
// when keys is set for input too; and the sleep to the pause's end on CLOCK_MONOTONIC.
enum class channel_pause_end { time, gone, input };
void channel_pause_start();  // what the system's clock needs for pauses to end on time
channel_pause_end channel_watch(int timeout_ms, bool keys);
bool channel_sleep_until(const timespec& deadline);  // false when woken to end the run
