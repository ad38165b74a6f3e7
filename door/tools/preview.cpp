// The sysop's preview. The notes are read before the terminal is touched, by the door's own
// opening and reader, so a bad file is one error line; then each is cleaned, expanded and
// shown as a run does it, a form feed before each style.
#include "door/tools/preview.h"

#include "door/base/log.h"
#include "host/host_services.h"
#include "notes/notes.h"
#include "run/run.h"
#include "run/screens.h"
#include "show/show.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace {

constexpr int preview_label_row = 25;  // below the note on row 13, clear of every style

struct preview_note {
    std::string text;  // as the draw fetches it: its line feed kept, a NUL byte included
    long long line;    // in the notes file, from 1
};

struct preview_state {
    std::vector<preview_note> notes;  // what to show, in file order
    std::int16_t style;               // 0: every style 1..style_count in turn
    std::int16_t delay;               // milliseconds, as the run reads DELAY
};

preview_state preview;

// Every piece the draw can fetch: all but the one whose reading reaches the end of the file.
// lines: how many lines the file has, an unended last one included.
bool preview_read(const char* path, long line, long long& lines, std::string& error)
{
    static text_reader reader;
    if (!text_open(reader, path)) {
        error = door_shown(path) + ": cannot be read as a notes file";
        return false;
    }
    const char* raw;
    int length;
    bool crlf;
    lines = 1;
    bool open_line = false;  // the last piece read left its line unended
    while (text_next_piece(reader, message_size, &raw, &length, &crlf) && !reader.at_end) {
        std::string text(raw, static_cast<std::size_t>(length));
        if (crlf)
            text.back() = '\n';
        if (line == 0 || line == lines)
            preview.notes.push_back({text, lines});
        open_line = text.back() != '\n';
        if (!open_line)
            ++lines;
    }
    if (!reader.at_end && !open_line)
        --lines;
    bool failed = reader.failed;
    text_close(reader);
    if (failed) {
        error = door_shown(path) + ": cannot be read as a notes file";
        return false;
    }
    return true;
}

// Whether the sysop asked to stop: q, Escape or Ctrl-C (the raw console sends it as a byte).
bool preview_stop_asked()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    while (poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0) {
        char keys[64];
        ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'q' || keys[i] == 'Q' || keys[i] == '\x1b' || keys[i] == '\x03')
                return true;
        }
    }
    return false;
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
    std::snprintf(run_message, sizeof run_message, "%s", note.text.c_str());
    expand_message();
    show_note(run_message, style);
}

}  // namespace

bool preview_load(char** parameters, long line, std::string& error)
{
    preview = preview_state{};
    // Read as a run reads them, so the preview shows what the same command line would.
    std::int16_t style = run_parameter(parameters[0]);
    if (style < 0 || style > style_count) {
        error = "the style to preview is 0 (all nine) or 1 to " + std::to_string(style_count) +
                ", not " + door_shown(parameters[0]);
        return false;
    }
    preview.style = style;
    preview.delay = run_parameter(parameters[1]);
    const char* path = parameters[3];
    long long lines = 0;
    if (!preview_read(path, line, lines, error))
        return false;
    if (!preview.notes.empty())
        return true;
    if (line == 0)
        error = door_shown(path) + ": no line the door shows";
    else if (line > lines)
        error = door_shown(path) + ": no line " + std::to_string(line) + " the door shows";
    else
        error = door_shown(path) + ": line " + std::to_string(line) + " is never shown";
    return false;
}

void preview_show()
{
    run_delay = preview.delay;
    for (const preview_note& note : preview.notes) {
        for (int style = 1; style <= style_count; ++style) {
            if (preview.style != 0 && style != preview.style)
                continue;
            preview_one(note, static_cast<std::int16_t>(style));
            if (preview_stop_asked())
                run_finish();
        }
    }
    run_finish();
}
