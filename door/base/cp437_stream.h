// The decoding behind cp437_utf8_stream (cp437.cpp), which each platform's file makes a FILE*
// of (cp437_*.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

#include <sys/types.h>

struct cp437_stream_state;

// The state for decoding raw, which the stream owns from now on.
cp437_stream_state* cp437_stream_new(std::FILE* raw);
// Up to size bytes of the file as code page 437; fewer at its end, 0 there, -1 on a read error.
ssize_t cp437_stream_read(void* cookie, char* out, std::size_t size);
// Closes the raw file and frees the state; the raw file's fclose status.
int cp437_stream_close(void* cookie);
