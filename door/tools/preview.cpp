// The sysop's preview. The notes file is read before the terminal is touched, by the door's
// own opening and reader, so a bad file is one error line; then it is read again a note at a
// time, each cleaned, expanded and shown as a run does it, a form feed before each style, so
// memory stays the same whatever the file's size. The stop keys are read during the animation
// too, through the host's pauses.
#include "door/tools/preview.h"

#include "door/base/log.h"
#include "door/host.h"
#include "host/host_services.h"
#include "notes/notes.h"
#include "run/run.h"
#include "run/screens.h"
#include "show/show.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int preview_label_row = 25;  // below the note on row 13, clear of every style
// q, Escape, or Ctrl-C where the console sends it as a byte rather than as a signal.
constexpr const char* preview_stop_keys = "qQ\x1b\x03";

struct preview_note {
    char text[message_size];  // as the draw fetches it: its line feed kept, a NUL byte included
    long long line;           // in the notes file, from 1
};

struct preview_state {
    const char* path;    // the notes file
    long line;           // the one line to show, or 0 for every line
    std::int16_t style;  // 0: every style 1..style_count in turn
    std::int16_t delay;  // milliseconds, as the run reads DELAY
};

preview_state preview;

// Reads the notes file a piece at a time as the draw fetches pieces: every piece but the one
// whose reading reaches the end of the file. Hands each piece of line `line` (of every line
// when it is 0) to take, until take returns false. lines: how many lines were read, an
// unended last one included. Returns how many pieces take was given, -1 when the file cannot
// be read.
long long preview_walk(long& lines, bool (*take)(const preview_note& note))
{
    static text_reader reader;
    if (!text_open(reader, preview.path))
        return -1;
    static preview_note note;
    long long line = 1;      // the line the next piece belongs to
    bool open_line = false;  // the last piece shown left its line unended
    bool unended = false;    // the file ends in a piece the draw never fetches
    bool going = true;
    long long taken = 0;
    const char* raw;
    int length;
    bool crlf;
    while (going && (preview.line == 0 || line <= preview.line)) {
        if (!text_next_piece(reader, message_size, &raw, &length, &crlf))
            break;
        if (reader.at_end) {
            unended = true;
            break;
        }
        std::memcpy(note.text, raw, static_cast<std::size_t>(length));
        if (crlf)
            note.text[length - 1] = '\n';
        note.text[length] = '\0';
        note.line = line;
        if (preview.line == 0 || preview.line == line) {
            ++taken;
            going = take(note);
        }
        open_line = note.text[length - 1] != '\n';
        if (!open_line)
            ++line;
    }
    // After a line feed the count stands on a line that is not there.
    lines = static_cast<long>(unended || open_line ? line : line - 1);
    bool failed = reader.failed;
    text_close(reader);
    return failed ? -1 : taken;
}

void preview_one(const preview_note& note, std::int16_t style)
{
    host_print("\f");
    host_set_color(7);
    if ((host_user_flags() & user_flag_positioning) != 0) {
        host_goto_xy(1, preview_label_row);
        host_print("Style %d, line %lld", style, note.line);
    } else {
        host_print("Style %d, line %lld\n", style, note.line);
    }
    std::snprintf(run_message, sizeof run_message, "%s", note.text);
    expand_message();
    show_note(run_message, style);
}

// Every style of the preview on one note; false once the sysop asked to stop.
bool preview_styles(const preview_note& note)
{
    for (int style = 1; style <= style_count; ++style) {
        if (preview.style != 0 && style != preview.style)
            continue;
        preview_one(note, static_cast<std::int16_t>(style));
        if (door_stop_asked())
            return false;
    }
    return true;
}

}  // namespace

bool preview_load(char** parameters, long line, std::string& error)
{
    preview = preview_state{parameters[3], line, 0, 0};
    // Read as a run reads them, so the preview shows what the same command line would.
    std::int16_t style = run_parameter(parameters[0]);
    if (style < 0 || style > style_count) {
        error = "the style to preview is 0 (every style in turn) or 1 to " +
                std::to_string(style_count) + ", not " + door_shown(parameters[0]);
        return false;
    }
    preview.style = style;
    preview.delay = run_parameter(parameters[1]);
    long lines = 0;
    long long found = preview_walk(lines, [](const preview_note&) { return false; });
    if (found < 0) {
        error = door_shown(preview.path) + ": cannot be read as a notes file";
        return false;
    }
    if (found > 0)
        return true;
    const std::string shown = door_shown(preview.path);
    if (line == 0)
        error = shown + ": no line the door shows";
    else if (line > lines)
        error = shown + ": no line " + std::to_string(line) + " the door shows";
    else
        error = shown + ": line " + std::to_string(line) + " is never shown";
    return false;
}

void preview_show()
{
    door_stop_on_keys(preview_stop_keys);
    run_delay = preview.delay;
    long lines = 0;
    // A file that cannot be read now, after the first look, ends the preview as it stands.
    preview_walk(lines, preview_styles);
    run_finish();
}
