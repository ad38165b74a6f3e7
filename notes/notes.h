// The notes: reading text files piece by piece, picking a note, cleaning and expanding it.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads one piece of a text file into buffer, as a C library in text mode would: at most
// size - 1 characters, a line feed ending the piece and kept, CR LF read as one line feed.
// Returns false when the end of the file (or an error) comes before any character.
bool read_piece(std::FILE* file, char* buffer, int size);

void pick_note();
[[noreturn]] void show_missing_file(const char* path);
const char* strip_line_feeds(const char* text);
const char* expand_codes(const char* text);
