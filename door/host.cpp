// The host operations the plug-in calls, for a real caller: drawing goes to the screen
// writer, and the bytes it makes go out through the channel at each pause and key wait.
#include "door/host.h"

#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/log.h"
#include "door/channel/channel.h"
#include "door/screen/screen.h"
#include "host/host_services.h"
#include "run/state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

door_settings door_config;      // as main gave it, once

std::string door_frame;         // bytes of the frame being sent, kept to reuse its storage
bool door_sent_any;             // some frame has gone out: the terminal is no longer as we found it
std::string door_opened_path;   // the file host_open_text was last asked for
std::string door_opened_error;  // why it could not be opened; empty when it was
bool door_missing_logged;       // the run logged its missing-file screen
const char* door_stop_keys;     // keys that cut the animation short, or nullptr (a run)
bool door_stopped;              // one of them was typed: pauses return at once

// Sends what was drawn since the last flush. place_cursor: the caller is about to type, so
// the cursor must stand where the plug-in left it.
bool door_send_frame(bool place_cursor)
{
    door_frame.clear();
    screen_flush(door_frame, place_cursor);
    if (door_frame.empty())
        return true;
    door_sent_any = true;
    return channel_write(door_frame.data(), door_frame.size());
}

[[noreturn]] void door_lost()
{
    throw door_run_end{};
}

// One drawing call of the plug-in, as it reaches the gate.
// value: what a conversion of a format made (a note, a name, a path), where no byte acts.
enum class door_draw_kind : std::uint8_t { text, data, value, put, color, move };

struct door_draw {
    door_draw_kind kind;
    const char* text;    // text, data and value: the bytes
    std::size_t length;  // text, data and value: how many
    int a;               // put: the byte; color: the colour; move: the column
    int b;               // move: the row
};

// The gate every drawing call passes on its way to the screen writer.
void door_gate(const door_draw& draw)
{
    switch (draw.kind) {
        case door_draw_kind::text:
            screen_text(draw.text, draw.length);
            break;
        case door_draw_kind::data:
            screen_data(draw.text, draw.length);
            break;
        case door_draw_kind::value:
            for (std::size_t i = 0; i < draw.length; ++i)
                screen_put(static_cast<unsigned char>(draw.text[i]));
            break;
        case door_draw_kind::put:
            screen_put(static_cast<unsigned char>(draw.a));
            break;
        case door_draw_kind::color:
            screen_color(draw.a);
            break;
        case door_draw_kind::move:
            screen_move(draw.a, draw.b);
            break;
    }
}

void door_print(door_draw_kind kind, const char* text, std::size_t length)
{
    door_gate(door_draw{kind, text, length, 0, 0});
}

// How many bytes of a formatted text the format's own text makes before its first conversion
// (head) and after its last (tail). False when a line feed of its own stands between two
// conversions, where it cannot be told from the values' bytes in the formatted text.
bool door_format_ends(const char* format, std::size_t& head, std::size_t& tail)
{
    const char* first = std::strchr(format, '%');
    if (first == nullptr)
        return false;
    const char* after_last = first;  // just past the last conversion
    for (const char* at = first; *at != '\0'; ++at) {
        if (*at != '%')
            continue;
        if (at[1] == '%') {
            ++at;
            continue;
        }
        at += 1 + std::strspn(at + 1, "-+ #0123456789.*hlLjzt");
        if (*at == '\0')
            break;
        after_last = at + 1;
    }
    if (std::memchr(first, '\n', static_cast<std::size_t>(after_last - first)) != nullptr)
        return false;
    head = static_cast<std::size_t>(first - format);
    tail = 0;
    for (const char* at = after_last; *at != '\0'; ++at, ++tail)
        if (at[0] == '%' && at[1] == '%')
            ++at;
    return true;
}

// A formatted text: the line feeds of the format itself act, and a line feed that a value
// brought (a name from LOGNAME or --user, a path) shows its glyph like every control byte.
void door_print_formatted(const char* format, const char* text, std::size_t length)
{
    std::size_t head = 0;
    std::size_t tail = 0;
    if (!door_format_ends(format, head, tail) || head + tail > length) {
        door_print(door_draw_kind::data, text, length);
        return;
    }
    door_print(door_draw_kind::data, text, head);
    door_print(door_draw_kind::value, text + head, length - head - tail);
    door_print(door_draw_kind::data, text + length - tail, tail);
}

// The sysop's line for a notes file the run cannot open, up to what the caller got.
std::string door_notes_fault(const char* path, const std::string& why)
{
    return "the notes file " + door_shown_path(path) + ": " + why;
}

// Why the plug-in could not copy path into its path buffer, where it opens files from.
constexpr const char* door_notes_too_long = "its path is longer than the door can hold";
// How long the look at the notes on a run that drew none may take: a local disk answers in
// microseconds, and a BBS waits for the door to exit before the caller's next screen.
constexpr int door_look_seconds = 1;

// The plug-in opens the exclusion list by this path: the host's directory and the list's name.
bool door_is_exclusion_list(const char* path)
{
    const char* home = host_slot_string(slot_home_dir);
    std::size_t length = home == nullptr ? 0 : std::strlen(home);
    return home != nullptr && std::strncmp(path, home, length) == 0 &&
           std::strcmp(path + length, exclusion_list_name) == 0;
}

}  // namespace

// The plug-in's controls stand in its fixed texts ("\f", "\n"). A text formatted from values
// holds a note or the caller's data, and of its bytes only the format's own line feeds act: a
// CR, a form feed or a line feed in a note or a name shows its glyph like any other control
// byte, instead of moving the cursor or clearing the screen in the middle of the note.
void host_print(const char* format, ...)
{
    if (std::strchr(format, '%') == nullptr) {
        door_print(door_draw_kind::text, format, std::strlen(format));
        return;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        door_print_formatted(format, small, static_cast<std::size_t>(length));
        return;
    }
    // A long path: format again into room for all of it rather than cut it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    door_print_formatted(format, text.data(), static_cast<std::size_t>(length));
}

void host_put_char(char c)
{
    door_gate(door_draw{door_draw_kind::put, nullptr, 0, static_cast<unsigned char>(c), 0});
}

void host_set_color(std::uint8_t color)
{
    door_gate(door_draw{door_draw_kind::color, nullptr, 0, color, 0});
}

void host_goto_xy(std::int16_t column, std::int16_t row)
{
    door_gate(door_draw{door_draw_kind::move, nullptr, 0, column, row});
}

char host_wait_key(const char* accepted)
{
    if (!door_send_frame(true))
        door_lost();
    char key = channel_read_key(accepted);
    if (key == 0)
        door_lost();
    return key;
}

void host_pause_ms(std::int32_t ms)
{
    // Nothing drawn between two flushes is seen, so frames without a pause merge into one.
    if (ms <= 0 || door_stopped)
        return;
    if (!door_send_frame(false))
        door_lost();
    channel_drain();
    char key = 0;
    if (!channel_sleep_ms(ms, door_stop_keys, key))
        door_lost();
    // The stop keys' input has ended: none can come, so the preview ends as a run's key wait
    // does at the end of its input.
    door_stopped = key != 0 || (door_stop_keys != nullptr && channel_input_ended());
}

void host_end_run()
{
    throw door_run_end{};
}

// The plug-in reads code page 437 whatever the file holds: UTF-8 is turned into it here. The
// sysop writes the exclusion list in whatever editor is at hand, while the BBS decides how the
// caller's name is written, so each line of the list is read in whichever of the two it is,
// as the drop file's fields are; --notes-charset speaks of the notes alone.
std::FILE* host_open_text(const char* path)
{
    door_opened_path = path;
    door_opened_error.clear();
    std::FILE* file = files_open_stream(path, door_opened_error);
    if (file == nullptr)
        return nullptr;
    if (door_is_exclusion_list(path))
        return cp437_lines_stream(file);
    return door_config.notes_utf8 ? cp437_utf8_stream(file) : file;
}

// The exclusion list is opened the same way, but a missing one is no fault, so only the screen
// that names the notes file asks for a line.
void host_log_missing_file(const char* path)
{
    std::string why = door_notes_too_long;
    if (door_opened_path == path)
        why = door_opened_error.empty() ? "reading it failed" : door_opened_error;
    door_missing_logged = true;
    door_log(door_notes_fault(path, why) + "; the caller got the missing-file screen");
}

void host_check_run()
{
    if (!channel_go_on())
        door_lost();
}

const char* host_pass_string(const char* text)
{
    return text;
}

void door_start(const door_settings& settings)
{
    door_config = settings;
}

void door_stop_on_keys(const char* keys)
{
    door_stop_keys = keys;
    door_stopped = false;
}

bool door_stop_asked()
{
    if (!door_stopped && door_stop_keys != nullptr)
        door_stopped = channel_look_key(door_stop_keys) != 0 || channel_input_ended();
    return door_stopped;
}

bool door_send_last_screen()
{
    door_frame.clear();
    if (channel_signal() != 0) {
        // A signal cut the run short: the frame being drawn is dropped, and a screen the run
        // drew on is cleared in the usual colours, in one try that never waits, so the note
        // does not stay on the console or the caller's screen.
        if (door_sent_any) {
            screen_abandon(door_frame);
            channel_write_now(door_frame.data(), door_frame.size());
        }
        return false;
    }
    screen_flush(door_frame, true);
    // A run that drew nothing (an excluded caller) sends nothing at all, not even colours.
    if (door_frame.empty() && !door_sent_any)
        return true;
    screen_finish(door_frame);
    if (!channel_write(door_frame.data(), door_frame.size()))
        return false;
    channel_drain_last();
    return true;
}

// The plug-in opens the notes only on a run that draws a note, so a run that drew none (or an
// excluded caller's) is seen by the notes never having been opened. The look comes after the
// last screen has gone out, so the caller waits for nothing and the draws are the run's own,
// and it is bounded, so a share that stops answering holds the node for no longer than that.
void door_look_at_notes(const char* path)
{
    if (path == nullptr || door_missing_logged || channel_signal() != 0)
        return;
    if (door_opened_path == path && door_opened_error.empty())
        return;
    std::string why = door_notes_too_long;
    if (std::strlen(path) < static_cast<std::size_t>(path_size) &&
        files_can_open_within(path, door_look_seconds, why))
        return;
    door_log(door_notes_fault(path, why) + "; no note was due this run");
}
