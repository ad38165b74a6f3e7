// The recording host: every host operation appends to the record and draws on a virtual
// screen; host_end_run unwinds to recording_run.
#include "tests/recording_host.h"

#include "door/base/files.h"
#include "host/host_services.h"
#include "run/run.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>


// Stands in for the door's host while the plug-in runs under test. Drawing calls, pauses and key
// waits are appended to recorded_calls and also change or snapshot recorded_screen, so a test can
// compare either the calls or the picture. The caller's data flows the other way: the setters fill
// static buffers, and host_data carries their addresses as integers. All of this state is global,
// so a test resets first, then sets the caller, runs, and reads the record. The clock is not part
// of the reset and keeps its last value.
std::uintptr_t host_data[host_slot_count];
std::vector<host_call> recorded_calls;
std::vector<virtual_screen> recorded_frames;
virtual_screen recorded_screen;
std::time_t recorded_clock;
int recorded_ends;
std::vector<std::string> recorded_missing_files;

namespace {

unsigned char test_user[user_record_size];
unsigned char test_system[system_record_size];
// host_data holds c_str() addresses into these strings, so a change has to go through
// recording_set_slot_string, which stores the address again.
std::string test_strings[host_slot_count];

void screen_clear(virtual_screen& screen)
{
    for (auto& row : screen.cells)
        for (auto& cell : row)
            cell = {' ', 7};
    screen.column = 1;
    screen.row = 1;
}

void screen_scroll(virtual_screen& screen)
{
    // The 24 rows kept overlap their new place by 23, which memmove allows and memcpy does not.
    // The freed bottom row gets colour 7, whatever colour is current.
    std::memmove(screen.cells[0], screen.cells[1], sizeof screen.cells[0] * 24);
    for (auto& cell : screen.cells[24])
        cell = {' ', 7};
}

void screen_newline(virtual_screen& screen)
{
    screen.column = 1;
    if (screen.row == 25)
        screen_scroll(screen);
    else
        ++screen.row;
}

void screen_draw(virtual_screen& screen, char c)
{
    if (c == '\n') {
        screen_newline(screen);
    } else if (c == '\r') {
        screen.column = 1;
    } else if (c == '\f') {
        screen_clear(screen);
    } else {
        // The cursor counts from 1 and the cells from 0. The clamp in host_goto_xy and the wrap
        // below keep both indices inside the array.
        screen.cells[screen.row - 1][screen.column - 1] = {c, screen.color};
        // The wrap happens as soon as column 80 is filled, not at the next character, so a
        // character put at (80, 25) scrolls the screen at once and ends up on row 24.
        if (++screen.column > 80)
            screen_newline(screen);
    }
}

}  // namespace

// The linker's --wrap=time sends calls of time() here, so the seed of a run depends on
// recorded_clock and a test can repeat its draws.
extern "C" std::time_t __wrap_time(std::time_t* out)
{
    if (out != nullptr)
        *out = recorded_clock;
    return recorded_clock;
}

#ifdef _WIN32
// Windows' time() is an inline call of the C library's _time64 (_time32 where time_t is 32
// bits, as in 32-bit mingw) through its import pointer; pointing that at the recorded clock
// does what --wrap=time does elsewhere.
extern "C" std::time_t __cdecl recording_time(std::time_t* out)
{
    return __wrap_time(out);
}
#ifdef _USE_32BIT_TIME_T
extern "C" std::time_t(__cdecl* __MINGW_IMP_SYMBOL(_time32))(std::time_t*) = recording_time;
#else
extern "C" std::time_t(__cdecl* __MINGW_IMP_SYMBOL(_time64))(std::time_t*) = recording_time;
#endif
#endif

#ifdef __USE_TIME_BITS64
// A 32-bit C library with a 64-bit time_t links the plug-in's time() as this.
extern "C" std::time_t __wrap___time64(std::time_t* out)
{
    return __wrap_time(out);
}
#endif

void host_print(const char* format, ...)
{
    // vsnprintf cuts longer output at 8191 characters, and the record and the screen both get the
    // cut text.
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    recorded_calls.push_back({call_kind::print, text, 0, 0});
    for (const char* p = text; *p != '\0'; ++p)
        screen_draw(recorded_screen, *p);
}

void host_put_char(char c)
{
    recorded_calls.push_back({call_kind::put, std::string(1, c), 0, 0});
    screen_draw(recorded_screen, c);
}

void host_set_color(std::uint8_t color)
{
    recorded_calls.push_back({call_kind::color, "", color, 0});
    recorded_screen.color = color;
}

void host_goto_xy(std::int16_t column, std::int16_t row)
{
    recorded_calls.push_back({call_kind::move, "", column, row});
    // The record above keeps the numbers as passed, while the screen clamps them: a move to (90,
    // 0) is recorded as such and puts the cursor at (80, 1).
    recorded_screen.column = column < 1 ? 1 : column > 80 ? 80 : column;
    recorded_screen.row = row < 1 ? 1 : row > 25 ? 25 : row;
}

char host_wait_key(const char* accepted)
{
    recorded_calls.push_back({call_kind::wait, accepted, 0, 0});
    recorded_frames.push_back(recorded_screen);
    // Answers at once with the first accepted key, so "\r" acts as ENTER; an empty list gives a
    // zero byte.
    return accepted[0];
}

void host_pause_ms(std::int32_t ms)
{
    recorded_calls.push_back({call_kind::pause, "", ms, 0});
    recorded_frames.push_back(recorded_screen);
}

void host_end_run()
{
    ++recorded_ends;
    // Unwinds through run_plugin to the catch in recording_run, so nothing after this call in the
    // plug-in runs except destructors.
    throw end_of_run{};
}

// The door's own rules for what may be opened, so the plug-in's tests meet the same files.
std::FILE* host_open_text(const char* path)
{
    std::string ignored;
    return files_open_stream(path, ignored);
}

void host_log_missing_file(const char* path)
{
    recorded_missing_files.push_back(path);
}

// No signal reaches a recorded run.
void host_check_run() {}

const char* host_pass_string(const char* text)
{
    return text;
}

void recording_reset()
{
    recorded_calls.clear();
    recorded_frames.clear();
    screen_clear(recorded_screen);
    recorded_screen.color = 7;
    recorded_ends = 0;
    recorded_missing_files.clear();
    std::memset(test_user, 0, sizeof test_user);
    std::memset(test_system, 0, sizeof test_system);
    for (auto& s : test_strings)
        s.clear();
    // Clears every slot before the pointers are stored again below. Slots not set there stay 0,
    // while the three string slots point at empty strings.
    std::memset(host_data, 0, sizeof host_data);
    host_data[slot_user_record] = reinterpret_cast<std::uintptr_t>(test_user);
    host_data[slot_system_record] = reinterpret_cast<std::uintptr_t>(test_system);
    for (int slot : {slot_first_name, slot_bbs_name, slot_home_dir})
        host_data[slot] = reinterpret_cast<std::uintptr_t>(test_strings[slot].c_str());
    recording_set_user_string(user_name, "Ann");
    recording_set_positioning(true);
}

void recording_set_user_string(int offset, const char* text)
{
    // Copies the terminating zero too. The offset and the text's length plus one must stay within
    // user_record_size.
    std::memcpy(test_user + offset, text, std::strlen(text) + 1);
}

void recording_set_user_byte(int offset, std::uint8_t value)
{
    test_user[offset] = value;
}

void recording_set_positioning(bool on)
{
    std::uint32_t flags = on ? user_flag_positioning : 0;
    // Writes the whole flag word, so any other flag in it is cleared. memcpy works at any
    // alignment of the offset.
    std::memcpy(test_user + user_flags, &flags, sizeof flags);
}

void recording_set_slot_string(int slot, const char* text)
{
    test_strings[slot] = text;
    host_data[slot] = reinterpret_cast<std::uintptr_t>(test_strings[slot].c_str());
}

void recording_set_home(const char* dir)
{
    recording_set_slot_string(slot_home_dir, dir);
}

void recording_set_sysop(const char* text)
{
    std::memcpy(test_system + system_sysop_name, text, std::strlen(text) + 1);
}

void recording_set_speed(std::int32_t value)
{
    // The cast to 32 bits first keeps a negative speed from being sign-extended in a 64-bit slot:
    // -1 is stored as 0xFFFFFFFF.
    host_data[slot_speed] = static_cast<std::uint32_t>(value);
}

void recording_run(const std::vector<std::string>& parameters)
{
    std::vector<std::string> args{"kestrune"};
    args.insert(args.end(), parameters.begin(), parameters.end());
    // The pointers are taken once args is complete, since a later insertion could move the strings
    // they point into.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A run that simply returns ends here as well, so tests check recorded_ends to tell the two
    // apart.
    try {
        run_plugin(static_cast<int>(args.size()), argv.data());
    } catch (const end_of_run&) {
    }
}

std::string recording_row(const virtual_screen& screen, int row)
{
    std::string text;
    for (const auto& cell : screen.cells[row - 1])
        text += cell.c;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string recording_output()
{
    // The kind is checked because a wait also carries text, its accepted keys, which were not
    // printed.
    std::string out;
    for (const auto& call : recorded_calls)
        if (call.kind == call_kind::print || call.kind == call_kind::put)
            out += call.text;
    return out;
}

// The builders fill unused fields with "" and 0 exactly as the host functions do, because the
// comparison of two calls covers all four fields.
host_call call_print(const std::string& text)
{
    return {call_kind::print, text, 0, 0};
}

host_call call_put(char c)
{
    return {call_kind::put, std::string(1, c), 0, 0};
}

host_call call_color(int color)
{
    return {call_kind::color, "", color, 0};
}

host_call call_move(int column, int row)
{
    return {call_kind::move, "", column, row};
}

host_call call_wait(const std::string& keys)
{
    return {call_kind::wait, keys, 0, 0};
}

host_call call_pause(int ms)
{
    return {call_kind::pause, "", ms, 0};
}
