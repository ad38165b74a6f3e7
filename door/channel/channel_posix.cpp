// The channel's start and stop on POSIX systems: what the caller's descriptors are, the terminal
// modes and the socket option a run needs, and putting them back. The signals are
// signals_posix.cpp's, writes and drains output_posix.cpp's, keys keys.cpp's, the pacing sleep
// pace_posix.cpp's. What the bytes mean (the screen) is left to door/screen/; when to give up,
// to host.cpp.
#include "door/channel/state.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

channel_state channel_link{};

long long channel_now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool channel_is_pipe(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

termios channel_raw_of(const termios& cooked)
{
    termios raw = cooked;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;  // read() after poll() returns what is there, at least one byte
    raw.c_cc[VTIME] = 0;
    // cfmakeraw leaves the control characters as they were, so Ctrl-C, Ctrl-\ and Ctrl-Z are the
    // sysop's own; raising their signals is all ISIG turns on.
    if (channel_link.console)
        raw.c_lflag |= ISIG;
    if (channel_link.console && channel_link.interrupt_key)
        raw.c_cc[VINTR] = _POSIX_VDISABLE;
    return raw;
}

void channel_set_modes(const termios* modes)
{
    for (int i = channel_link.tty_count - 1; i >= 0; --i)
        tcsetattr(channel_link.tty_fds[i], TCSANOW, &modes[i]);
}

namespace {

bool channel_is_socket(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void channel_raw_mode(int fd)
{
    if (!isatty(fd) || channel_link.tty_count == 2)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return;
    for (int i = 0; i < channel_link.tty_count; ++i) {
        struct stat other {};
        if (fstat(channel_link.tty_fds[i], &other) == 0 && other.st_rdev == st.st_rdev)
            return;  // the same terminal as stdin
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0)
        return;
    termios raw = channel_raw_of(saved);
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return;
    channel_link.tty_fds[channel_link.tty_count] = fd;
    channel_link.tty_saved[channel_link.tty_count] = saved;
    ++channel_link.tty_count;
}

// Nagle would hold a small frame until the previous one is acknowledged; the pause after a
// frame must start when the frame has left.
void channel_no_delay()
{
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(channel_link.out_fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0)
        return;  // not TCP
    // Where nothing tells the unsent bytes, a TCP socket is timed as a pipe: by what the
    // kernel takes.
    long long unsent = 0;
    channel_link.out_tcp = channel_tcp_unsent(unsent);
    if (value != 0)
        return;
    int on = 1;
    if (setsockopt(channel_link.out_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
        channel_link.nodelay_saved = value;
}

}  // namespace

bool channel_start(const channel_options& options, std::string& error)
{
    channel_start_common(options);
    channel_link.console = options.console;
    channel_link.interrupt_key = options.interrupt_key;
    channel_link.peek[0] = channel_link.peek[1] = -1;
    if (!channel_open_wake(error))
        return false;
    channel_link.in_pipe = channel_is_pipe(channel_link.in_fd) && channel_open_peek();
    channel_link.in_socket = channel_is_socket(channel_link.in_fd);
    channel_link.out_socket = channel_is_socket(channel_link.out_fd);
    channel_link.out_tty = isatty(channel_link.out_fd) != 0;
    if (channel_link.out_tty)
        channel_link.out_step = channel_tty_step;
    else if (channel_is_pipe(channel_link.out_fd))
        channel_link.out_step = PIPE_BUF;
    channel_catch_signals();
    channel_pause_start();
    channel_raw_mode(channel_link.in_fd);
    channel_raw_mode(channel_link.out_fd);
    if (channel_link.out_socket)
        channel_no_delay();
    channel_link.started = true;
    return true;
}

void channel_stop()
{
    if (!channel_link.started)
        return;
    channel_link.started = false;
    // TCSANOW: on the way out nothing may block on a line that is gone.
    channel_set_modes(channel_link.tty_saved);
    channel_link.tty_count = 0;
    if (channel_link.nodelay_saved >= 0)
        setsockopt(channel_link.out_fd, IPPROTO_TCP, TCP_NODELAY, &channel_link.nodelay_saved,
                   sizeof channel_link.nodelay_saved);
    channel_link.nodelay_saved = -1;
    channel_restore_signals();
    channel_close_wake();
    if (channel_link.in_pipe) {
        close(channel_link.peek[0]);
        close(channel_link.peek[1]);
    }
}
