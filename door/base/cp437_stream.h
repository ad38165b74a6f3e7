// The decoding behind cp437_utf8_stream and cp437_lines_stream (cp437.cpp), which each
// platform's file makes a FILE* of (cp437_*.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

#include <sys/types.h>

struct cp437_stream_state;

// The state for decoding raw, which the stream owns from now on: all of it as UTF-8, or with
// by_line each line as UTF-8 or as it stands, as cp437_text_from_either reads a text.
cp437_stream_state* cp437_stream_new(std::FILE* raw, bool by_line);
// A stream that reads what the state decodes; nullptr, with the state and its file closed, if
// the stream cannot be made. One per platform.
std::FILE* cp437_stream_open(cp437_stream_state* state);
// Up to size bytes of the file as code page 437; fewer at its end, 0 there, -1 on a read error.
ssize_t cp437_stream_read(void* cookie, char* out, std::size_t size);
// Closes the raw file and frees the state; the raw file's fclose status.
int cp437_stream_close(void* cookie);
