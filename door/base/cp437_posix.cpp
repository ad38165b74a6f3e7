// The decoding streams of cp437.cpp on a Unix whose C library makes no FILE* of a program's own
// reads: a thread decodes the file into a pipe and the notes reader reads the pipe's end as any
// file. Reading stops when the reader closes its end, which makes the thread's next write fail.
#include "door/base/cp437_stream.h"

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

void cp437_pump(cp437_stream_state* state, int out)
{
    char bytes[4096];
    for (;;) {
        ssize_t got = cp437_stream_read(state, bytes, sizeof bytes);
        if (got <= 0 || write(out, bytes, static_cast<std::size_t>(got)) != got)
            break;
    }
    close(out);
    cp437_stream_close(state);
}

}  // namespace

std::FILE* cp437_stream_open(cp437_stream_state* state)
{
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
        cp437_stream_close(state);  // closes raw too
        return nullptr;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    std::FILE* stream = fdopen(ends[0], "rb");
    if (stream == nullptr) {
        close(ends[0]);
        close(ends[1]);
        cp437_stream_close(state);
        return nullptr;
    }
    // The thread starts with every signal blocked, so the handlers run on the door's own thread
    // and a write to a closed pipe fails with EPIPE instead of raising SIGPIPE.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        std::thread(cp437_pump, state, ends[1]).detach();
    } catch (...) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        std::fclose(stream);
        close(ends[1]);
        cp437_stream_close(state);
        return nullptr;
    }
    return stream;
}
