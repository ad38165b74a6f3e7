// The notes: reading text files piece by piece, picking a note, cleaning and expanding it.
#pragma once

#include <cstddef>
#include <cstdio>

// A text file read piece by piece, as a C library in text mode would read it.
struct text_reader {
    std::FILE* file;
    char buffer[1 << 16];  // raw bytes read ahead
    std::size_t start;     // first unread byte in buffer
    std::size_t end;       // one past the last byte in buffer
    bool at_end;           // a piece has tried to read past the end of the file
    bool drained;          // the file has no more bytes to give
    bool failed;           // reading failed (a directory, an I/O error)
};

// Where pieces start, noted while counting so that a fetch can seek next to its piece
// instead of reading the file again from the start.
struct text_checkpoint {
    long long offset;  // byte offset in the file at which a piece starts
    long long piece;   // that piece's number, counted from 0, pieces starting with NUL included
};

// A bounded table, so memory stays the same whatever the file's size: one entry per
// `every` bytes, and when it is full every other entry goes and `every` doubles.
struct text_checkpoints {
    text_checkpoint at[4096];  // at[0] is the start of the file
    int count;                 // entries in use
    int limit;                 // entries that may be used, 2 to 4096; any other value: 4096
    long long every;           // bytes of file between two entries
};

// The one place that opens a text file, through the host's host_open_text. Its stream may not
// seek (a UTF-8 notes file comes through a stream that turns it into code page 437 as it
// reads), so whatever seeks has a way without it: reading again from the start.
bool text_open(text_reader& reader, const char* path);
void text_close(text_reader& reader);
// The next piece as raw bytes: at most size - 1 characters, a line feed ending it, a CR LF
// at its end read as one line feed (then crlf is set and length counts it as one).
// Returns false when the end of the file comes before any character.
bool text_next_piece(text_reader& reader, int size, const char** raw, int* length, bool* crlf);
// The same, copied into buffer as a NUL-terminated piece.
bool text_read_piece(text_reader& reader, char* buffer, int size);

// Reads a freshly opened file to its end and returns the pieces of size - 1 characters
// (size above 64) that text_next_piece would give before the one that reaches the end of the
// file, leaving out those whose first byte is NUL; -1 when reading fails. Fills marks.
long long text_count_pieces(text_reader& reader, int size, text_checkpoints& marks);
// In a freshly opened file, moves to the start of piece number `piece` (from 0), by the
// marks of a count of the same file; where the stream cannot seek, by reading from the start.
void text_seek_piece(text_reader& reader, const text_checkpoints& marks, long long piece, int size);

void pick_note();
const char* strip_line_feeds(const char* text);
const char* expand_codes(const char* text);
// Replaces the message buffer's note by strip_line_feeds of it, then by expand_codes of that:
// the one way a picked note is made ready for the screen, in a run and in the preview.
void expand_message();
