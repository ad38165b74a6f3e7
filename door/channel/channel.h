// The caller's connection: raw mode on a terminal, whole writes, drained pauses, keys with an
// idle limit, telnet escaping when asked, and a lost connection or hang-up seen at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct channel_options {
    int in_fd;         // where keys come from
    int out_fd;        // where the screen goes (may be in_fd, e.g. a socket)
    bool telnet;       // raw telnet: double 0xFF out, skip IAC commands in
    int idle_seconds;  // how long a key wait, or output the peer takes nothing of, may last
    // The local console: the terminal keeps its signal keys (Ctrl-C, Ctrl-\, Ctrl-Z), as in any
    // terminal program. A caller's keys never raise a signal.
    bool console = false;
    // At the console, Ctrl-C comes as a key to read (the preview's stop) and raises nothing;
    // Ctrl-\ and Ctrl-Z still raise their signals.
    bool interrupt_key = false;
};

// Raw mode on a terminal, TCP_NODELAY on a TCP socket, handlers for SIGHUP, SIGTERM, SIGINT,
// SIGQUIT and SIGCONT that only record, SIGTSTP held blocked, SIGPIPE ignored. A SIGTSTP hands
// the terminal back and stops the door at its next wait or look (channel_go_on); a SIGCONT
// before that cancels it, and after it the run takes raw mode again. False with error set to
// one line if the signal pipe cannot be made; nothing has changed then.
bool channel_start(const channel_options& options, std::string& error);
// Puts back the terminal modes, socket option and signal dispositions; safe to repeat.
void channel_stop();
// False once the connection is lost (write error, hang-up, a peer that takes nothing for
// the idle time, or a recorded signal); nothing is written after that.
bool channel_write(const char* bytes, std::size_t length);
// One try, never waiting, to send a few bytes without 0xFF (a run cut short by a signal hands
// the caller's screen back with it); nothing if the caller is gone or nothing can be taken now.
void channel_write_now(const char* bytes, std::size_t length);
// Waits until the written bytes have left, as far as the kernel can tell, within a bound.
void channel_drain();
// Before the door exits: waits, within a bound, until the last bytes have been taken (a TCP
// socket: sent; a pipe: read), or on a terminal a short while, so a relay that stops reading
// once the door has exited still gets them.
void channel_drain_last();
// Sleeps ms milliseconds from now; returns false early on a hang-up or a recorded signal.
bool channel_sleep_ms(std::int32_t ms);
// Sleeps as above, and ends early when one of the accepted keys is typed, setting key to it, or
// when the input ends (key 0, channel_input_ended true); key is 0 when the pause ran its length.
// For the sysop's preview, whose stop keys must not wait for the end of a long frame.
bool channel_sleep_ms(std::int32_t ms, const char* accepted, char& key);
// Returns one of the accepted characters, or 0 on end of input, hang-up, a recorded signal
// or the idle limit. CR, LF, CR LF and CR NUL are one Enter, reported as '\r' if accepted,
// else as '\n'.
char channel_read_key(const char* accepted);
// One of the accepted keys if one has been typed, without waiting: what input waits now is
// scanned up to the key, and what is no key is dropped. 0 when none waits, and from the end of
// the input on.
char channel_look_key(const char* accepted);
// A key look met the end of the input (end of file, or a read error): no key can come any more.
bool channel_input_ended();
// For work with no wait in it (counting a large file): acts on a stop or continue recorded
// since the last wait; false once a signal has ended the run.
bool channel_go_on();
// The signal that ended the run (SIGHUP, SIGTERM, SIGINT, SIGQUIT), or 0.
int channel_signal();
