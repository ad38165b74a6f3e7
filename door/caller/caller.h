// The caller and the line as the door learns them (from a drop file or the local console),
// before they are laid out in the host data block the plug-in reads.
#pragma once

#include "door/screen/screen.h"

#include <cstdint>

// Field sizes are those of the user record: each holds one character less than its size.
// caller_info{} is a caller of whom nothing is known: every field empty or 0.
struct caller_info {
    char name[36];          // the caller's name (~N, exclusion list)
    char first_name[36];    // first word of the name (~F)
    char alias[36];         // ~A
    char voice_phone[22];   // ~P
    char data_phone[108];   // ~#
    char location[52];      // ~Y
    char comment[347];      // ~C
    char sysop_name[36];    // ~S
    char bbs_name[64];      // ~U
    std::int32_t speed;     // connection speed in bps (~B); 0 if unknown
    std::uint8_t birth_month;  // ~V, 0 if unknown
    std::uint8_t birth_day;    // ~V, 0 if unknown
    emulation emu;          // what the caller's terminal speaks
    int channel_fd;         // the caller's connection (above 2), or 0 for stdin/stdout
    // Why a drop file that names a channel other than standard input and output does not get
    // it, for the sysop's log; empty when nothing is to be said.
    char channel_note[160];
    int node;               // the BBS's node number for the sysop's log, 0 if not given
};

// Copies text into a field of the given size, cut to fit, always NUL-terminated.
void caller_copy_field(char* field, int size, const char* text);
// Sets first_name to the first word of name.
void caller_set_first_name(caller_info& caller);
// Among notes read from UTF-8 the bytes 0x09 and 0xFF carry glyphs (door/base/cp437.h), so a
// tab or a no-break space in the caller's fields becomes a space, as it reads in the notes,
// and still shows blank.
void caller_blank_glyph_carriers(caller_info& caller);
// Lays the caller out in host_data: the user record, the strings and the system record.
// home is the host's directory (slot 14); positioning sets the record's positioning flag.
void caller_fill_host_data(const caller_info& caller, const char* home, bool positioning);
