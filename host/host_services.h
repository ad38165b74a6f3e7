// What the plug-in asks of the BBS host: its terminal operations and the data block it fills
// before the run. Only declarations live here; door/ defines them for real callers and
// tests/ defines them as a recording host. The plug-in includes no other host header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

// Terminal operations. Texts are 8-bit code page 437. These calls are fixed: an option of the
// door that changes what is drawn acts in the host behind them, at the one gate all drawing
// passes (door/host.cpp), not in the calls or the plug-in.
[[gnu::format(printf, 1, 2)]] void host_print(const char* format, ...);
void host_put_char(char c);
void host_set_color(std::uint8_t color);          // PC text colour 0..15, on black
void host_goto_xy(std::int16_t column, std::int16_t row);  // from 1; 80 by 25
char host_wait_key(const char* accepted);         // returns once one of them is typed
void host_pause_ms(std::int32_t ms);              // output visible first; <= 0 returns at once
[[noreturn]] void host_end_run();                 // ends the run from any depth
// Opens a file the plug-in reads (the notes, the exclusion list) for binary reading, without
// ever blocking: nullptr when it is missing, unreadable or not a regular file (a FIFO, a
// device, a directory). The stream may not be seekable.
std::FILE* host_open_text(const char* path);
// Tells the sysop that the notes file at path could not be read, once, as the missing-file
// screen is shown: the host knows from host_open_text why, where the plug-in only sees nullptr.
void host_log_missing_file(const char* path);
// Ends the run, unwinding as host_end_run does, once a signal that ends it (a hang-up, a
// termination) has come; returns at once otherwise. Read loops call it between blocks.
void host_check_run();
// The host's one-argument string operation: returns text that stays valid until the caller
// has copied it.
const char* host_pass_string(const char* text);

// The host data block: 36 pointer-sized slots, filled before run_plugin is called.
constexpr int host_slot_count = 36;
extern std::uintptr_t host_data[host_slot_count];

constexpr int slot_user_record = 0;   // pointer to the current user record
constexpr int slot_first_name = 11;   // pointer to a string (~F)
constexpr int slot_bbs_name = 12;     // pointer to a string (~U)
constexpr int slot_home_dir = 14;     // pointer to a directory path ending in '/'
constexpr int slot_system_record = 15;  // pointer to the system record (~S at offset 81)
constexpr int slot_speed = 17;        // a 32-bit signed integer held in the slot itself

// Byte offsets in the current user record; each string field runs to the next offset.
constexpr int user_name = 4;          // 36 bytes
constexpr int user_alias = 40;        // 36 bytes
constexpr int user_voice_phone = 76;  // 22 bytes
constexpr int user_location = 98;     // 52 bytes
constexpr int user_comment = 150;     // 347 bytes
constexpr int user_birth_month = 497;  // unsigned 8-bit
constexpr int user_birth_day = 498;    // unsigned 8-bit
constexpr int user_data_phone = 500;  // 108 bytes
constexpr int user_flags = 608;       // unsigned 32-bit
constexpr int user_record_size = 612;
constexpr std::uint32_t user_flag_positioning = 2;

constexpr int system_sysop_name = 81;  // 36 bytes
constexpr int system_record_size = 117;

// Accessors: the records are byte arrays read by offset, as the host lays them out.
inline const unsigned char* host_user_record()
{
    return reinterpret_cast<const unsigned char*>(host_data[slot_user_record]);
}

inline const char* host_user_string(int offset)
{
    return reinterpret_cast<const char*>(host_user_record() + offset);
}

inline std::uint8_t host_user_byte(int offset)
{
    return host_user_record()[offset];
}

inline std::uint32_t host_user_flags()
{
    std::uint32_t flags;
    std::memcpy(&flags, host_user_record() + user_flags, sizeof flags);
    return flags;
}

inline const char* host_slot_string(int slot)
{
    return reinterpret_cast<const char*>(host_data[slot]);
}

inline const char* host_system_string(int offset)
{
    return reinterpret_cast<const char*>(host_data[slot_system_record]) + offset;
}

inline std::int32_t host_slot_long(int slot)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(host_data[slot]));
}
