// The caller's output on Windows: whole writes to the socket (each send made without blocking)
// or to the standard output handle, the timing of output a peer takes
// nothing of against the idle limit, and the drains. SIO_TCP_INFO tells the bytes not yet
// acknowledged where Windows has it (10 1703 on; not under wine); without it a peer that takes
// nothing is seen only once the socket stops taking bytes. Telnet's escaping is telnet.cpp's.
#include "door/channel/state.h"

#include <mstcpip.h>

// The bytes not yet acknowledged; false when Windows cannot tell.
bool channel_tcp_unsent(long long& count)
{
    TCP_INFO_v0 info{};
    DWORD version = 0;
    DWORD got = 0;
    if (WSAIoctl(channel_link.socket, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                 &got, nullptr, nullptr) != 0)
        return false;
    count = info.BytesInFlight;
    return true;
}

namespace {

constexpr int channel_drain_bound_ms = 2000;  // a frame not out by then is left to the socket
constexpr int channel_look_ms = 100;          // a wait's step while it watches the queue

// One send that never blocks. Blocking mode is the socket's, shared with the BBS, and a door
// the BBS terminates (Synchronet 5 s after a hang-up, GameSrv at once) has no chance to put it
// back, so it is off only for this call and the BBS finds its socket blocking whenever the
// door stops. -1 with the error as WSAGetLastError tells it.
int channel_send_now(const char* bytes, int length)
{
    u_long on = 1;
    u_long off = 0;
    if (ioctlsocket(channel_link.socket, FIONBIO, &on) != 0)
        return -1;
    int sent = send(channel_link.socket, bytes, length, 0);
    int error = WSAGetLastError();
    ioctlsocket(channel_link.socket, FIONBIO, &off);
    WSASetLastError(error);
    return sent;
}

// Waits until the socket takes bytes; false on a control event or when it takes nothing for the
// idle time (a peer that stopped reading is as gone as one that hung up).
bool channel_wait_writable()
{
    for (;;) {
        if (channel_caught != 0 || channel_output_stuck())
            return false;
        long long left = channel_link.progress_ms + channel_link.idle_ms - channel_now_ms();
        WSAPOLLFD fds[2] = {{channel_link.socket, POLLWRNORM, 0},
                            {channel_link.wake, POLLRDNORM, 0}};
        int wait = static_cast<int>(left < channel_look_ms ? left : channel_look_ms);
        int ready = WSAPoll(fds, 2, wait);
        if (ready < 0)
            return false;
        if (ready > 0 && fds[1].revents != 0 && channel_woken())
            return false;
        if (ready > 0 && fds[0].revents != 0)
            return true;  // writable, or an error the send will report
    }
}

bool channel_send_all(const char* bytes, std::size_t length)
{
    while (length > 0) {
        if (channel_link.lost || channel_caught != 0)
            return false;
        int step = length > 0x10000 ? 0x10000 : static_cast<int>(length);
        int sent = channel_send_now(bytes, step);
        if (sent > 0) {
            bytes += sent;
            length -= static_cast<std::size_t>(sent);
            channel_link.written += sent;
            if (!channel_link.out_tcp)
                channel_link.progress_ms = channel_now_ms();
        } else if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (!channel_wait_writable()) {
                channel_link.lost = true;
                return false;
            }
        } else {
            channel_link.lost = true;  // reset, aborted, shut down: the caller is gone
            return false;
        }
    }
    return true;
}

// The console or a pipe: WriteFile takes it all or fails.
bool channel_write_handle(const char* bytes, std::size_t length)
{
    while (length > 0) {
        if (channel_link.lost || channel_caught != 0)
            return false;
        DWORD step = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(channel_link.out_handle, bytes, step, &written, nullptr) || written == 0) {
            channel_link.lost = true;
            return false;
        }
        bytes += written;
        length -= written;
    }
    return true;
}

// Waits until nothing is unacknowledged, within bound_ms, where Windows can tell.
void channel_wait_unsent(int bound_ms)
{
    long long deadline = channel_now_ms() + bound_ms;
    int step_ms = 1;
    for (;;) {
        long long unsent = 0;
        if (!channel_link.out_tcp || !channel_tcp_unsent(unsent) || unsent == 0)
            return;
        channel_note_unsent(unsent, channel_now_ms());
        if (channel_output_stuck()) {
            channel_link.lost = true;
            return;
        }
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return;
        WSAPOLLFD wake = {channel_link.wake, POLLRDNORM, 0};
        if (WSAPoll(&wake, 1, static_cast<int>(left < step_ms ? left : step_ms)) > 0 &&
            channel_woken())
            return;
        if (step_ms < 16)
            step_ms *= 2;
    }
}

}  // namespace

bool channel_write_all(const char* bytes, std::size_t length)
{
    if (!channel_link.out_tcp || channel_link.was_empty) {
        channel_link.progress_ms = channel_now_ms();
        channel_link.caught_up_to = channel_link.written;
    }
    if (channel_link.socket != INVALID_SOCKET)
        return channel_send_all(bytes, length);
    return channel_write_handle(bytes, length);
}

void channel_write_now(const char* bytes, std::size_t length)
{
    if (channel_link.lost || length == 0)
        return;
    if (channel_link.socket != INVALID_SOCKET) {
        channel_send_now(bytes, static_cast<int>(length));
        return;
    }
    DWORD written = 0;
    WriteFile(channel_link.out_handle, bytes, static_cast<DWORD>(length), &written, nullptr);
}

void channel_drain()
{
    if (channel_link.lost || channel_caught != 0 || channel_link.socket == INVALID_SOCKET)
        return;
    channel_wait_unsent(channel_drain_bound_ms);
}

void channel_drain_last()
{
    channel_drain();
}
