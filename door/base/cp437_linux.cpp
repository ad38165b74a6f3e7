// The decoding streams of cp437.cpp where the C library has fopencookie (GNU, musl): it makes a
// FILE* of them, so the notes reader reads them as any file.
#include "door/base/cp437_stream.h"

#include <cstdio>

std::FILE* cp437_stream_open(cp437_stream_state* state)
{
    cookie_io_functions_t io{};
    io.read = cp437_stream_read;
    io.close = cp437_stream_close;
    std::FILE* stream = fopencookie(state, "rb", io);
    if (stream == nullptr) {
        cp437_stream_close(state);  // closes raw too
    }
    return stream;
}
