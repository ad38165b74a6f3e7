// The decoding streams of cp437.cpp where the C library has funopen (macOS, the BSDs): it makes
// a FILE* of them, so the notes reader reads them as any file.
#include "door/base/cp437_stream.h"

#include <cstdio>

namespace {

int cp437_funopen_read(void* cookie, char* out, int size)
{
    return static_cast<int>(cp437_stream_read(cookie, out, static_cast<std::size_t>(size)));
}

}  // namespace

std::FILE* cp437_stream_open(cp437_stream_state* state)
{
    std::FILE* stream = funopen(state, cp437_funopen_read, nullptr, nullptr, cp437_stream_close);
    if (stream == nullptr) {
        cp437_stream_close(state);  // closes raw too
    }
    return stream;
}
