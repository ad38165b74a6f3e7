// The UTF-8 notes stream where the C library has fopencookie (GNU, musl): it makes a FILE* of
// the decoding in cp437.cpp, so the notes reader reads it as any file.
#include "door/base/cp437.h"

#include "door/base/cp437_stream.h"

#include <cstdio>

std::FILE* cp437_utf8_stream(std::FILE* raw)
{
    cp437_stream_state* state = cp437_stream_new(raw);
    cookie_io_functions_t io{};
    io.read = cp437_stream_read;
    io.close = cp437_stream_close;
    std::FILE* stream = fopencookie(state, "rb", io);
    if (stream == nullptr) {
        cp437_stream_close(state);  // closes raw too
    }
    return stream;
}
