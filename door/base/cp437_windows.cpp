// The decoding streams of cp437.cpp on Windows, whose C library has no fopencookie: a thread
// decodes the file into a pipe and the notes reader reads the pipe's end as any file. Reading
// stops when the reader closes its end, which makes the thread's next write fail.
#include "door/base/cp437_stream.h"

#include <fcntl.h>
#include <io.h>

#include <thread>

namespace {

constexpr unsigned cp437_pipe_size = 65536;

void cp437_pump(cp437_stream_state* state, int out)
{
    char bytes[4096];
    for (;;) {
        ssize_t got = cp437_stream_read(state, bytes, sizeof bytes);
        if (got <= 0 || _write(out, bytes, static_cast<unsigned>(got)) != got)
            break;
    }
    _close(out);
    cp437_stream_close(state);
}

}  // namespace

std::FILE* cp437_stream_open(cp437_stream_state* state)
{
    int ends[2] = {-1, -1};
    if (_pipe(ends, cp437_pipe_size, _O_BINARY | _O_NOINHERIT) != 0) {
        cp437_stream_close(state);  // closes raw too
        return nullptr;
    }
    std::FILE* stream = _fdopen(ends[0], "rb");
    if (stream == nullptr) {
        _close(ends[0]);
        _close(ends[1]);
        cp437_stream_close(state);
        return nullptr;
    }
    try {
        std::thread(cp437_pump, state, ends[1]).detach();
    } catch (...) {
        std::fclose(stream);
        _close(ends[1]);
        cp437_stream_close(state);
        return nullptr;
    }
    return stream;
}
