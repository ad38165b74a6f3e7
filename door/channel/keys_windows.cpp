// How the key wait meets input on Windows: WSAPoll and MSG_PEEK on the caller's socket, the
// console's key records read as the bytes they type, PeekNamedPipe on a pipe (Standard I/O
// doors), so only what comes up to a key is taken where the input allows; any other input is
// read by a thread of its own, so that no wait outlasts the idle limit. What the bytes mean is
// keys.cpp's.
#include "door/channel/state.h"

#include <cstring>

namespace {

constexpr int channel_pipe_look_ms = 10;  // a pipe has nothing to wait on: it is looked at so

// The console's waiting key records as the characters they type, into buffer; the rest (key
// releases, shift alone, focus and size events) are taken and dropped. -1 when none typed one.
ssize_t channel_console_keys(unsigned char* buffer)
{
    INPUT_RECORD records[128];
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(channel_link.in_handle, &count) || count == 0)
        return -1;
    if (!ReadConsoleInputA(channel_link.in_handle, records, 128, &count))
        return 0;
    ssize_t made = 0;
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& r = records[i];
        if (r.EventType != KEY_EVENT || !r.Event.KeyEvent.bKeyDown ||
            r.Event.KeyEvent.uChar.AsciiChar == 0)
            continue;
        for (WORD n = 0; n < r.Event.KeyEvent.wRepeatCount && made < channel_read_size; ++n)
            buffer[made++] = static_cast<unsigned char>(r.Event.KeyEvent.uChar.AsciiChar);
    }
    return made > 0 ? made : -1;
}

// What waits in the pipe: its byte count, 0 when empty, -1 when its writer has gone.
long channel_pipe_waiting()
{
    DWORD available = 0;
    if (!PeekNamedPipe(channel_link.in_handle, nullptr, 0, nullptr, &available, nullptr))
        return -1;
    return static_cast<long>(available);
}

// The reader's thread: one blocking read each time it is asked, until the input ends. A read
// that never returns holds only this thread; the process ends it when the door exits.
DWORD WINAPI channel_reader(void*)
{
    for (;;) {
        if (WaitForSingleObject(channel_link.read_wanted, INFINITE) != WAIT_OBJECT_0)
            return 0;
        DWORD got = 0;
        if (!ReadFile(channel_link.in_handle, channel_link.read_bytes,
                      sizeof channel_link.read_bytes, &got, nullptr))
            got = 0;
        channel_link.read_count = got;
        SetEvent(channel_link.read_done);
        if (got == 0)
            return 0;
    }
}

// Asks the reader for its next read, starting it the first time; only a wait asks, so nothing
// the caller types after the door's last key is taken from the BBS. False if no thread can run.
bool channel_ask_reader()
{
    if (channel_link.reader == nullptr) {
        channel_link.read_wanted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        channel_link.read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (channel_link.read_wanted == nullptr || channel_link.read_done == nullptr)
            return false;
        channel_link.reader = CreateThread(nullptr, 0, channel_reader, nullptr, 0, nullptr);
        if (channel_link.reader == nullptr)
            return false;
    }
    if (!channel_link.read_asked) {
        channel_link.read_asked = true;
        SetEvent(channel_link.read_wanted);
    }
    return true;
}

bool channel_reader_done()
{
    return channel_link.read_asked &&
           WaitForSingleObject(channel_link.read_done, 0) == WAIT_OBJECT_0;
}

// The reader's bytes, into buffer; -1 while its read goes on.
ssize_t channel_reader_take(unsigned char* buffer)
{
    if (!channel_reader_done())
        return -1;
    DWORD count = channel_link.read_count;
    std::memcpy(buffer, channel_link.read_bytes, count);
    // After the end the event stays set and the count 0: every later look sees the end.
    if (count > 0) {
        ResetEvent(channel_link.read_done);
        channel_link.read_asked = false;
    }
    return count;
}

}  // namespace

channel_wait_end channel_wait_step(long long left, long long&)
{
    if (channel_link.socket != INVALID_SOCKET) {
        WSAPOLLFD fds[2] = {{channel_link.socket, POLLRDNORM, 0},
                            {channel_link.wake, POLLRDNORM, 0}};
        int ready = WSAPoll(fds, 2, static_cast<int>(left));
        if (ready < 0 || (fds[0].revents & POLLNVAL) != 0)
            return channel_wait_end::ended;
        if (ready > 0 && fds[1].revents != 0 && channel_woken())
            return channel_wait_end::ended;
        if (ready > 0 && fds[0].revents != 0)
            return channel_wait_end::input;  // data, or the end the read reports
        return channel_wait_end::again;
    }
    if (channel_link.in_pipe && channel_pipe_waiting() != 0)
        return channel_wait_end::input;
    bool by_reader = !channel_link.in_console && !channel_link.in_pipe;
    if (by_reader && !channel_ask_reader())
        return channel_wait_end::ended;
    HANDLE handles[2] = {channel_link.wake_event,
                         by_reader ? channel_link.read_done : channel_link.in_handle};
    DWORD wait = channel_link.in_pipe && left > channel_pipe_look_ms ? channel_pipe_look_ms
                                                                     : static_cast<DWORD>(left);
    DWORD got = WaitForMultipleObjects(channel_link.in_pipe ? 1 : 2, handles, FALSE, wait);
    if (got == WAIT_OBJECT_0 && channel_woken())
        return channel_wait_end::ended;
    if (got == WAIT_OBJECT_0 + 1)
        return channel_wait_end::input;
    if (got == WAIT_FAILED)
        return channel_wait_end::ended;
    return channel_wait_end::again;
}

ssize_t channel_look(unsigned char* buffer, bool& peeked)
{
    peeked = false;
    if (channel_link.socket != INVALID_SOCKET) {
        // The socket stays blocking (output_windows.cpp): a look with nothing there would wait.
        WSAPOLLFD in = {channel_link.socket, POLLRDNORM, 0};
        if (WSAPoll(&in, 1, 0) == 0)
            return -1;
        int got = recv(channel_link.socket, reinterpret_cast<char*>(channel_looked),
                       static_cast<int>(channel_look_size), MSG_PEEK);
        if (got < 0)
            return WSAGetLastError() == WSAEWOULDBLOCK ? -1 : 0;
        peeked = got > 0;
        return got;
    }
    if (channel_link.in_console)
        return channel_console_keys(buffer);
    if (channel_link.in_pipe) {
        long waiting = channel_pipe_waiting();
        if (waiting == 0)
            return -1;
        DWORD got = 0;
        if (waiting < 0 || !PeekNamedPipe(channel_link.in_handle, channel_looked,
                                          static_cast<DWORD>(channel_look_size), &got, nullptr,
                                          nullptr))
            return 0;
        peeked = got > 0;
        return got;
    }
    return channel_reader_take(buffer);
}

void channel_take(std::size_t count)
{
    while (count > 0) {
        int want = count > channel_look_size ? static_cast<int>(channel_look_size)
                                             : static_cast<int>(count);
        int got = 0;
        if (channel_link.socket != INVALID_SOCKET) {
            got = recv(channel_link.socket, reinterpret_cast<char*>(channel_looked), want, 0);
        } else {
            DWORD read = 0;
            got = ReadFile(channel_link.in_handle, channel_looked, static_cast<DWORD>(want), &read,
                           nullptr)
                      ? static_cast<int>(read)
                      : -1;
        }
        if (got <= 0)
            return;
        count -= static_cast<std::size_t>(got);
    }
}

// The console gives an Enter as one CR record, never with a tail to take.
void channel_take_tail()
{
}

bool channel_input_waits()
{
    if (channel_link.socket != INVALID_SOCKET) {
        WSAPOLLFD in = {channel_link.socket, POLLRDNORM, 0};
        return WSAPoll(&in, 1, 0) > 0 && in.revents != 0;
    }
    if (channel_link.in_console) {
        DWORD count = 0;
        return GetNumberOfConsoleInputEvents(channel_link.in_handle, &count) && count > 0;
    }
    if (channel_link.in_pipe)
        return channel_pipe_waiting() != 0;
    return channel_ask_reader() && channel_reader_done();
}
