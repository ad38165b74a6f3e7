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
long long pick_count_pieces(std::FILE* file)
{
    char piece[80];
    long long count = 0;
    bool have = read_piece(file, piece, piece_limit);
    while (have && !std::feof(file)) {
        if (piece[0] != '\0')
            ++count;
        have = read_piece(file, piece, piece_limit);
    }
    return std::ferror(file) ? -1 : count;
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
    std::FILE* file = std::fopen(run_path, "r");
    if (file == nullptr)
        show_missing_file(run_path);
    long long count = pick_count_pieces(file);
    std::fclose(file);
    if (count < 0)
        show_missing_file(run_path);
    if (count == 0)
        run_finish();

    long long k = std::rand() % count + 1;
    file = std::fopen(run_path, "r");
    if (file == nullptr)
        show_missing_file(run_path);
    for (long long i = 0; i < k; ++i) {
        if (!read_piece(file, run_message, piece_limit))
            break;
    }
    std::fclose(file);
}
