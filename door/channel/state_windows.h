// The channel's state on Windows: the caller's socket (the door's own descriptor of it when
// adopted) or the console's standard handles, what the run changed on them, and the loopback
// socket through which the console's control handler wakes the waits. Included through state.h
// only.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>

struct channel_state : channel_common {
    SOCKET socket;            // the caller's socket, or INVALID_SOCKET for the standard handles
    bool adopted;             // socket is the door's own descriptor, closed at stop
    HANDLE in_handle;         // standard input, without a socket
    HANDLE out_handle;        // standard output, without a socket
    bool in_console;          // in_handle is a console: keys come as input records
    // Any other input than a console or a pipe PeekNamedPipe looks into (a file, a device, a
    // socket as standard input, wine's stand-in for a Unix pipe) has nothing to wait on, so a
    // thread of the door's reads it, one read when asked.
    HANDLE reader;            // that thread, started at the first wait, or null
    HANDLE read_wanted;       // set to ask the thread for one read
    HANDLE read_done;         // set by the thread when read_bytes holds its read
    bool read_asked;          // a read was asked for and its bytes not yet taken
    DWORD read_count;         // the read's byte count, 0 at the end of the input or an error
    unsigned char read_bytes[channel_read_size];  // what the thread read
    bool in_mode_set;         // in_mode_saved is to be put back
    DWORD in_mode_saved;      // the console's input mode before the run
    bool out_mode_set;        // out_mode_saved is to be put back
    DWORD out_mode_saved;     // the console's output mode before the run
    UINT out_cp_saved;        // the console's output code page before the run, or 0
    SOCKET wake;              // a UDP socket on loopback the control handler sends a byte to
    HANDLE wake_event;        // signalled when wake has a byte, for waits on console handles
    HANDLE timer;             // the pause's waitable timer
    bool timer_exact;         // a high-resolution timer; else timeBeginPeriod(1) is in force
};

// signals_windows.cpp: the console's control handler, which only records and wakes.
void channel_catch_signals();
void channel_restore_signals();
// Empties the wake socket; true if the run is to end.
bool channel_woken();
