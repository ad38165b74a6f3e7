// The UTF-8 notes stream where the C library has funopen (macOS, the BSDs): it makes a FILE* of
// the decoding in cp437.cpp, so the notes reader reads it as any file.
#include "door/base/cp437.h"

#include "door/base/cp437_stream.h"

#include <cstdio>

namespace {

int cp437_funopen_read(void* cookie, char* out, int size)
{
    return static_cast<int>(cp437_stream_read(cookie, out, static_cast<std::size_t>(size)));
}

}  // namespace

std::FILE* cp437_utf8_stream(std::FILE* raw)
{
    cp437_stream_state* state = cp437_stream_new(raw);
    std::FILE* stream = funopen(state, cp437_funopen_read, nullptr, nullptr, cp437_stream_close);
    if (stream == nullptr) {
        cp437_stream_close(state);  // closes raw too
    }
    return stream;
}
