// Picks the note: counts the pieces of the notes file, draws one with equal weight and reads
// it into the message buffer; and the screen for a notes file that is not there.
#include "notes/notes.h"

#include "host/host_services.h"
#include "run/run.h"

#include <cstdlib>

namespace {

// Pieces are read with the message buffer's limit, so each fits it whole.
constexpr int piece_limit = message_size;

// The piece whose reading reaches the end of the file is not counted: an unended last line
// shorter than a whole piece never shows. Returns -1 when the file cannot be read.
long long pick_count_pieces(text_reader& reader)
{
    const char* raw;
    int length;
    bool crlf;
    long long count = 0;
    bool have = text_next_piece(reader, piece_limit, &raw, &length, &crlf);
    while (have && !reader.at_end) {
        if (raw[0] != '\0')
            ++count;
        have = text_next_piece(reader, piece_limit, &raw, &length, &crlf);
    }
    return reader.failed ? -1 : count;
}

}  // namespace

void show_missing_file(const char* path)
{
    show_banner();
    host_set_color(7);
    host_print("Could not find file ");
    host_set_color(15);
    host_print("%s\n\n", path);
    wait_for_enter();
    host_print("\f");
    host_end_run();
}

void pick_note()
{
    // A directory opens on Linux but fails to read: that, like any unreadable file, shows
    // the same screen as a missing one.
    static text_reader reader;
    if (!text_open(reader, run_path))
        show_missing_file(run_path);
    long long count = pick_count_pieces(reader);
    text_close(reader);
    if (count < 0)
        show_missing_file(run_path);
    if (count == 0)
        run_finish();

    long long k = std::rand() % count + 1;
    if (!text_open(reader, run_path))
        show_missing_file(run_path);
    for (long long i = 0; i < k; ++i) {
        if (!read_piece(reader, run_message, piece_limit))
            break;
    }
    text_close(reader);
}
