// The caller's connection: raw mode on a terminal, whole writes, drained pauses, keys with an
// idle limit, telnet escaping when asked, and a lost connection or hang-up seen at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct channel_options {
    int in_fd;        // where keys come from
    int out_fd;       // where the screen goes
    bool telnet;      // raw telnet: double 0xFF out, skip IAC commands in
    int idle_seconds; // how long a key wait lasts
};

void channel_start(const channel_options& options);  // raw mode, signal handlers
void channel_stop();                                 // restores everything; safe to repeat
// False once the connection is lost (write error, hang-up, SIGHUP or SIGTERM).
bool channel_write(const char* bytes, std::size_t length);
// Waits until the written bytes have left, as far as the kernel can tell.
void channel_drain();
// Sleeps ms milliseconds from now; returns false early if the connection is lost.
bool channel_sleep_ms(std::int32_t ms);
// Returns one of the accepted characters, or 0 on end of input, hang-up or the idle limit.
char channel_read_key(const char* accepted);
