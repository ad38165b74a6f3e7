// Picks the note: counts the pieces of the notes file, draws one with equal weight and reads
// it into the message buffer.
#include "notes/notes.h"

#include "run/screens.h"
#include "run/state.h"

#include <cstdlib>

namespace {

// Pieces are read with the message buffer's limit, so each fits it whole.
constexpr int piece_limit = message_size;

}  // namespace

// The piece whose reading reaches the end of the file is not counted: an unended last line
// shorter than a whole piece never shows. A piece starting with NUL is not counted either,
// yet the fetch reads it as one of its k pieces, so the draw numbers every piece.
void pick_note()
{
    // A file that is not there, cannot be read or is no regular file (a FIFO, a device, a
    // directory) shows the same screen as a missing one, and so does one that fails mid-read.
    static text_reader reader;
    static text_checkpoints marks;
    if (!text_open(reader, run_path))
        run_missing_file(run_path);
    long long count = text_count_pieces(reader, piece_limit, marks);
    text_close(reader);
    if (count < 0)
        run_missing_file(run_path);
    if (count == 0)
        run_finish();

    // A file changed since the count gives the piece now found where piece k was, or none.
    long long k = std::rand() % count + 1;
    if (!text_open(reader, run_path))
        run_missing_file(run_path);
    text_seek_piece(reader, marks, k - 1, piece_limit);
    if (!text_read_piece(reader, run_message, piece_limit))
        run_message[0] = '\0';
    text_close(reader);
}
