// What the files of the channel share, and nothing outside door/channel/ includes: the run's one
// state, what the signal handlers record, and the few calls that cross files. The platform's
// files (*_posix.cpp, *_windows.cpp) start and stop the run, write, drain, sleep and wait for
// input; the shared ones escape telnet's output (telnet.cpp), find keys in the input (keys.cpp)
// and keep the output's progress (progress.cpp), and what every platform's start, pause and key
// wait do alike is channel.cpp's. Each platform's channel_state adds its own fields to those
// all share (channel_common).
#pragma once

#include "door/channel/channel.h"

#include <csignal>
#include <cstddef>

#include <sys/types.h>

constexpr int channel_read_size = 4096;  // a key wait takes up to this much in one call
// A socket or pipe is looked at this much at a time. A flood with no key in it costs a few
// system calls and a copy per look, so looks are as large as a pipe holds by default; at 4 KiB
// a megabyte of flood cost the door 26 times what cat spends reading it.
constexpr std::size_t channel_look_size = 65536;
constexpr unsigned char channel_telnet_iac = 255;

enum class channel_telnet_state : unsigned char { data, iac, option, sub, sub_iac };

// The fields of a run every platform keeps alike.
struct channel_common {
    int in_fd;             // keys come from here: as given, or the run's own duplicate
    int out_fd;            // the screen goes here (may be in_fd), the same
    bool telnet;           // raw telnet connection
    bool console;          // the local console (each platform says what it keeps of it)
    int idle_ms;           // idle limit, milliseconds
    bool started;          // channel_start succeeded and channel_stop has not run
    int nodelay_saved;     // TCP_NODELAY before the run, or -1 when left as it was
    bool out_tcp;          // out_fd is a TCP socket whose unsent bytes can be told
    bool in_pipe;          // the input is a pipe that can be looked into without taking
    long long progress_ms;   // when output last caught up (see channel_note_unsent), or -1
    long long written;       // TCP: bytes written in the run
    long long caught_up_to;  // TCP: written when output last caught up
    bool was_empty;          // TCP: nothing was unsent at the last look
    bool lost;               // a write failed: the caller is gone, nothing more is sent
    bool after_cr;           // the last Enter was a CR: an LF or NUL right after it is its tail
    channel_telnet_state telnet_at;         // where the input stands in a telnet command
    unsigned char kept[channel_read_size];  // read after the last key, unscanned
    std::size_t kept_length;                // how many bytes of kept[] wait
    bool in_ended;  // a key look met the end of the input: nothing more is looked for
};

#ifdef _WIN32
#include "door/channel/state_windows.h"
#else
#include "door/channel/state_posix.h"
#endif

extern channel_state channel_link;
extern volatile std::sig_atomic_t channel_caught;  // the signal that ends the run, or 0

// The platform's: the monotonic clock in milliseconds, and the one write of all the bytes given
// (telnet escaping done), false once the caller is gone.
long long channel_now_ms();
bool channel_write_all(const char* bytes, std::size_t length);
// progress.cpp: a look at a TCP socket's unsent bytes, at now (channel_now_ms), and whether
// output has been stuck for the idle time.
void channel_note_unsent(long long unsent, long long now);
bool channel_output_stuck();
// The platform's: the bytes of a TCP socket not yet sent (Windows: not yet acknowledged);
// false when nothing can tell.
bool channel_tcp_unsent(long long& count);

// channel.cpp: the opening of every platform's channel_start: the channel stopped, and the
// state fresh from the options every platform takes alike.
void channel_start_common(const channel_options& options);
// The platform's pause, after channel_sleep_ms's checks: ms > 0, the caller not lost.
bool channel_pause(std::int32_t ms, const char* accepted, char& key);

// What the key wait (keys.cpp) asks of the platform. Waits until input is there or ends, or the
// deadline; false on a signal, an error or the deadline (channel.cpp, around the step below).
bool channel_wait_input(long long& deadline);
enum class channel_wait_end { input, ended, again };
// One wait of up to left_ms, before the deadline, for input; a stop moves the deadline, since
// a stop is not the caller idling.
channel_wait_end channel_wait_step(long long left_ms, long long& deadline);
// Looks at what input is waiting without taking it where the kind of input allows, into
// channel_looked (peeked set: the bytes are still there), else reads into buffer. Returns the
// count, 0 at the end of input or on an error, -1 to wait again.
ssize_t channel_look(unsigned char* buffer, bool& peeked);
// Takes the first count bytes of what channel_look peeked at.
void channel_take(std::size_t count);
// A terminal's CR was read alone: takes the LF or NUL of its Enter if that alone waits, or keeps
// the one byte that does in kept[].
void channel_take_tail();
// Input waits to be read now, or its end or an error to be seen by reading.
bool channel_input_waits();

// keys.cpp: what the last look at a socket or pipe saw, and the tail of an Enter.
extern unsigned char channel_looked[channel_look_size];
bool channel_is_enter_tail(unsigned char byte);
