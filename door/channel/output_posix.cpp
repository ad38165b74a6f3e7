// The caller's output on POSIX systems: whole writes, the timing of output a peer takes nothing
// of against the idle limit across the whole run, and the drains: the pause's, and the last one
// before the door exits. A caller found gone here stays gone. Telnet's escaping is telnet.cpp's.
#include "door/channel/state.h"

#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int channel_drain_bound_ms = 2000;  // a frame not out by then is left to the socket
// A relay that reads the door's terminal only until the door has exited (WWIV's and
// Synchronet's stdio relays) loses the last bytes unless the door stays that long after its
// last write. Against a relay polling every 5 ms, no wait lost the clear in 3 to 6 runs of
// 40 and 2 ms lost none of 200; 20 ms leaves room for a busy machine.
constexpr int channel_last_bytes_ms = 20;
// A short poll step for waits that must look at the output queue as they go.
constexpr int channel_look_ms = 100;

// Waits until out_fd takes bytes; false on a signal or when it takes nothing for the idle
// time (a peer that stopped reading is as gone as one that hung up).
bool channel_wait_writable()
{
    for (;;) {
        if (channel_caught != 0 || channel_output_stuck())
            return false;
        long long left = channel_link.progress_ms + channel_link.idle_ms - channel_now_ms();
        pollfd out = {channel_link.out_fd, POLLOUT, 0};
        bool woken = false;
        int ready = channel_poll(&out, 1,
                                 static_cast<int>(left < channel_look_ms ? left : channel_look_ms),
                                 woken);
        if (ready < 0 && errno != EINTR)
            return false;
        if (woken && channel_woken())
            return false;
        if (ready > 0)
            return true;  // writable, or an error the write will report
    }
}

// As channel_wait_writable; a caller it gives up on is lost, so nothing more is sent.
bool channel_wait_or_lose()
{
    if (channel_wait_writable())
        return true;
    channel_link.lost = true;
    return false;
}

// Waits up to ms on the self-pipe alone; true if the run is to end.
bool channel_pause_woken(int ms)
{
    bool woken = false;
    return channel_poll(nullptr, 0, ms, woken) >= 0 && woken && channel_woken();
}

}  // namespace

bool channel_write_all(const char* bytes, std::size_t length)
{
    // Output is stuck from when bytes wait to leave: on TCP from this write if nothing was
    // unsent at the last look; a pipe or terminal is looked at only by this write's waits.
    if (!channel_link.out_tcp || channel_link.was_empty) {
        channel_link.progress_ms = channel_now_ms();
        channel_link.caught_up_to = channel_link.written;
    }
    while (length > 0) {
        if (channel_link.lost || channel_caught != 0)
            return false;
        ssize_t written;
        if (channel_link.out_socket) {
            written = send(channel_link.out_fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            // A terminal or pipe blocks in write(): waiting first, and then sending no more than
            // POLLOUT promises room for, keeps every wait under the idle bound when the reader
            // stops mid-frame. The status flags are the BBS's too, so no O_NONBLOCK.
            if (!channel_wait_or_lose())
                return false;
            std::size_t step = channel_link.out_step;
            written = write(channel_link.out_fd, bytes, step != 0 && step < length ? step : length);
        }
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            // The kernel taking bytes is progress on a pipe or terminal; on TCP only their
            // leaving the socket is.
            if (channel_link.out_tcp)
                channel_link.written += written;
            else
                channel_link.progress_ms = channel_now_ms();
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!channel_wait_or_lose())
                return false;
        } else {
            channel_link.lost = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
            return false;
        }
    }
    return true;
}

namespace {

// Bytes written and not yet taken: unsent on TCP, unread in a pipe; 0 when it cannot tell.
long long channel_unread()
{
    if (channel_link.out_tcp) {
        long long unsent = 0;
        if (!channel_tcp_unsent(unsent))
            return 0;
        channel_note_unsent(unsent, channel_now_ms());
        return unsent;
    }
    int count = 0;
    return ioctl(channel_link.out_fd, FIONREAD, &count) == 0 ? count : 0;
}

// No event reports "all taken", so look at growing steps, within bound_ms; the wake pipe cuts
// it short, and output stuck for the idle time counts as a lost caller.
void channel_wait_unread(int bound_ms)
{
    long long deadline = channel_now_ms() + bound_ms;
    int step_ms = 1;
    for (;;) {
        if (channel_unread() <= 0)
            return;
        if (channel_output_stuck()) {
            channel_link.lost = true;
            return;
        }
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return;
        if (channel_pause_woken(static_cast<int>(left < step_ms ? left : step_ms)))
            return;
        if (step_ms < 16)
            step_ms *= 2;
    }
}

}  // namespace

void channel_write_now(const char* bytes, std::size_t length)
{
    if (channel_link.lost || length == 0)
        return;
    if (channel_link.out_socket) {
        if (send(channel_link.out_fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            // Nothing can be done about it on the way out.
        }
        return;
    }
    // A terminal or pipe blocks in write() unless POLLOUT says there is room, and then only up
    // to channel_tty_step or PIPE_BUF; the status flags are the BBS's, so no O_NONBLOCK.
    pollfd out = {channel_link.out_fd, POLLOUT, 0};
    bool woken = false;
    if (channel_poll(&out, 1, 0, woken) != 1 || (out.revents & POLLOUT) == 0)
        return;
    std::size_t step = channel_link.out_step;
    if (write(channel_link.out_fd, bytes, step != 0 && step < length ? step : length) < 0) {
        // As above.
    }
}

void channel_drain()
{
    if (channel_link.lost || channel_caught != 0)
        return;
    if (channel_link.out_tty) {
        // A serial line waits here until the frame has left the UART; a pty returns at once.
        while (tcdrain(channel_link.out_fd) != 0 && errno == EINTR && channel_caught == 0) {
        }
        return;
    }
    if (!channel_link.out_tcp)
        return;  // a pipe or another socket cannot tell what its reader has taken
    channel_wait_unread(channel_drain_bound_ms);
}

void channel_drain_last()
{
    if (channel_link.lost || channel_caught != 0)
        return;
    if (channel_link.out_tty) {
        channel_drain();
        long long end = channel_now_ms() + channel_last_bytes_ms;
        for (long long left; (left = end - channel_now_ms()) > 0;) {
            if (channel_pause_woken(static_cast<int>(left)))
                return;
        }
        return;
    }
    if (channel_link.out_tcp || channel_is_pipe(channel_link.out_fd))
        channel_wait_unread(channel_drain_bound_ms);
}
