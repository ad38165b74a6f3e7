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

bool text_open(text_reader& reader, const char* path);
void text_close(text_reader& reader);
// The next piece as raw bytes: at most size - 1 characters, a line feed ending it, a CR LF
// at its end read as one line feed (then crlf is set and length counts it as one).
// Returns false when the end of the file comes before any character.
bool text_next_piece(text_reader& reader, int size, const char** raw, int* length, bool* crlf);
// The same, copied into buffer as a NUL-terminated piece.
bool read_piece(text_reader& reader, char* buffer, int size);

void pick_note();
[[noreturn]] void show_missing_file(const char* path);
const char* strip_line_feeds(const char* text);
const char* expand_codes(const char* text);
