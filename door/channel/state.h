// What the files of the channel share, and nothing outside door/channel/ includes: the run's one
// state, what the signal handlers record, and the few calls that cross files. The platform's
// files (*_posix.cpp, *_windows.cpp) start and stop the run, write, drain, sleep and wait for
// input; the shared ones escape telnet's output (telnet.cpp), find keys in the input (keys.cpp)
// and keep the output's progress (progress.cpp). Each platform's channel_state holds the fields
// the shared files use: telnet, idle_ms, lost, after_cr, telnet_at, kept, kept_length,
// in_ended, progress_ms, written, caught_up_to and was_empty.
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
// progress.cpp: a look at a TCP socket's unsent bytes, at now (channel_now_ms).
void channel_note_unsent(long long unsent, long long now);

// What the key wait (keys.cpp) asks of the platform. Waits until input is there or ends, or the
// deadline; false on a signal, an error or the deadline.
bool channel_wait_input(long long& deadline);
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
