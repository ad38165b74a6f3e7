// The caller's connection as plain bytes: the terminal modes and socket option the run needs
// and their restoration, the signals that end a run, whole writes, drained pauses and keys.
// What the bytes mean (the screen) is left to screen.cpp; when to give up, to host.cpp.
#include "door/channel/channel.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned long channel_siocoutqnsd = 0x894B;  // SIOCOUTQNSD: TCP bytes not yet sent
constexpr int channel_drain_bound_ms = 2000;  // a frame not out by then is left to the socket
constexpr int channel_signal_count = 4;
constexpr int channel_signals[channel_signal_count] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

constexpr unsigned char telnet_iac = 255;
constexpr unsigned char telnet_sb = 250;
constexpr unsigned char telnet_se = 240;
constexpr unsigned char telnet_will = 251;  // WILL, WONT, DO and DONT (251..254) take an option

enum class telnet_state : unsigned char { data, iac, option, sub, sub_iac };

struct channel_state {
    int in_fd;             // keys come from here
    int out_fd;            // the screen goes here
    bool telnet;           // raw telnet connection
    int idle_ms;           // idle limit, milliseconds
    bool started;          // channel_start succeeded and channel_stop has not run
    bool in_socket;        // in_fd is a socket
    bool out_socket;       // out_fd is a socket: send() without blocking and without SIGPIPE
    bool out_tty;          // out_fd is a terminal: tcdrain tells when output has left
    bool out_tcp;          // out_fd is a TCP socket: SIOCOUTQNSD tells the unsent bytes
    int nodelay_saved;     // TCP_NODELAY before the run, or -1 when left as it was
    int tty_count;         // terminals put in raw mode (stdin and stdout may be two)
    int tty_fds[2];        // those terminals
    termios tty_saved[2];  // their modes before the run
    bool action_saved[channel_signal_count];               // a handler was installed for the signal
    struct sigaction actions_saved[channel_signal_count];  // dispositions before the run
    struct sigaction pipe_saved;                           // SIGPIPE's disposition before the run
    int wake[2];             // self-pipe the handlers write to, so poll wakes on a signal
    bool lost;               // a write failed: the caller is gone, nothing more is sent
    bool after_cr;           // the last Enter was a CR: an LF or NUL right after it is its tail
    telnet_state telnet_at;  // where the input stands in a telnet command
};

channel_state channel{};
volatile std::sig_atomic_t channel_caught = 0;       // the signal that ends the run, or 0
volatile std::sig_atomic_t channel_wake_write = -1;  // write end of the self-pipe

extern "C" void channel_on_signal(int signal_number)
{
    int saved_errno = errno;
    channel_caught = signal_number;
    if (channel_wake_write >= 0) {
        char byte = 1;
        if (write(channel_wake_write, &byte, 1) < 0) {
            // A full pipe already wakes every poll.
        }
    }
    errno = saved_errno;
}

long long channel_now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool channel_is_socket(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// POLLHUP, POLLERR or (on a socket, asked for) POLLRDHUP: the other end is gone.
bool channel_gone(short revents)
{
    return (revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

// Waits up to timeout_ms for a hang-up or a signal; true if one came. Watched: a terminal's
// or socket's input side (POLLRDHUP only, so keys typed ahead wake nothing) and the output
// side. A pipe's input at its end is left to the key wait, since output may still be wanted.
bool channel_hung_up(int timeout_ms)
{
    pollfd fds[3]{};
    int count = 0;
    if (channel.in_socket || isatty(channel.in_fd)) {
        fds[count].fd = channel.in_fd;
        fds[count].events = channel.in_socket ? POLLRDHUP : 0;
        ++count;
    }
    if (channel.out_fd != channel.in_fd || count == 0) {
        fds[count].fd = channel.out_fd;
        fds[count].events = channel.out_socket ? POLLRDHUP : 0;
        ++count;
    }
    fds[count].fd = channel.wake[0];
    fds[count].events = POLLIN;
    ++count;
    int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    if (ready < 0)
        return errno != EINTR || channel_caught != 0;
    for (int i = 0; i < count; ++i) {
        if (fds[i].revents != 0 && (fds[i].fd == channel.wake[0] || channel_gone(fds[i].revents)))
            return true;
    }
    return false;
}

// Waits until out_fd takes bytes; false on a signal or when it takes nothing for the idle
// time (a peer that stopped reading is as gone as one that hung up).
bool channel_wait_writable()
{
    long long deadline = channel_now_ms() + channel.idle_ms;
    for (;;) {
        if (channel_caught != 0)
            return false;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{channel.out_fd, POLLOUT, 0}, {channel.wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && fds[1].revents != 0)
            return false;
        if (ready > 0 && fds[0].revents != 0)
            return true;  // writable, or an error the write will report
    }
}

bool channel_write_all(const char* bytes, std::size_t length)
{
    while (length > 0) {
        if (channel.lost || channel_caught != 0)
            return false;
        ssize_t written;
        if (channel.out_socket) {
            written = send(channel.out_fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        } else {
            // A terminal or pipe blocks in write(); waiting first bounds a reader that stopped.
            if (!channel_wait_writable()) {
                channel.lost = true;
                return false;
            }
            written = write(channel.out_fd, bytes, length);
        }
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!channel_wait_writable()) {
                channel.lost = true;
                return false;
            }
        } else {
            channel.lost = true;  // EPIPE, EIO, ECONNRESET: the caller is gone
            return false;
        }
    }
    return true;
}

// Where the stream stands in a telnet command; returns the data byte, or -1 when the byte
// belongs to a command.
int channel_telnet_byte(unsigned char byte)
{
    switch (channel.telnet_at) {
        case telnet_state::data:
            if (byte != telnet_iac)
                return byte;
            channel.telnet_at = telnet_state::iac;
            return -1;
        case telnet_state::iac:
            if (byte == telnet_iac) {
                channel.telnet_at = telnet_state::data;
                return telnet_iac;
            }
            if (byte == telnet_sb)
                channel.telnet_at = telnet_state::sub;
            else if (byte >= telnet_will && byte < telnet_iac)
                channel.telnet_at = telnet_state::option;
            else
                channel.telnet_at = telnet_state::data;  // a two-byte command (NOP, GA, AYT ...)
            return -1;
        case telnet_state::option:
            channel.telnet_at = telnet_state::data;
            return -1;
        case telnet_state::sub:
            if (byte == telnet_iac)
                channel.telnet_at = telnet_state::sub_iac;
            return -1;
        case telnet_state::sub_iac:
            channel.telnet_at = byte == telnet_se ? telnet_state::data : telnet_state::sub;
            return -1;
    }
    return -1;
}

// One data byte of input; returns the key to report, or 0 to read on.
char channel_key_from(unsigned char byte, const char* accepted)
{
    bool tail = channel.after_cr && (byte == '\n' || byte == '\0');
    channel.after_cr = false;
    if (tail)
        return 0;
    if (byte == '\r' || byte == '\n') {
        channel.after_cr = byte == '\r';
        if (std::strchr(accepted, '\r') != nullptr)
            return '\r';
        if (std::strchr(accepted, '\n') != nullptr)
            return '\n';
        return 0;
    }
    char c = static_cast<char>(byte);
    if (c != '\0' && std::strchr(accepted, c) != nullptr)
        return c;
    return 0;
}

// Reads one byte, waiting until the deadline. 1: a byte; 0: end of input, hang-up, signal,
// error or the deadline.
int channel_read_byte(unsigned char& byte, long long deadline)
{
    for (;;) {
        if (channel_caught != 0)
            return 0;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return 0;
        pollfd fds[2] = {{channel.in_fd, POLLIN, 0}, {channel.wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0)
            return 0;
        if (ready == 0)
            continue;
        // POLLHUP with data still queued: read it; the read then reports the end.
        ssize_t got = read(channel.in_fd, &byte, 1);
        if (got == 1)
            return 1;
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        return 0;
    }
}

void channel_raw_mode(int fd)
{
    if (!isatty(fd) || channel.tty_count == 2)
        return;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return;
    for (int i = 0; i < channel.tty_count; ++i) {
        struct stat other {};
        if (fstat(channel.tty_fds[i], &other) == 0 && other.st_rdev == st.st_rdev)
            return;  // the same terminal as stdin
    }
    termios saved{};
    if (tcgetattr(fd, &saved) != 0)
        return;
    termios raw = saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;  // read() after poll() returns what is there, at least one byte
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0)
        return;
    channel.tty_fds[channel.tty_count] = fd;
    channel.tty_saved[channel.tty_count] = saved;
    ++channel.tty_count;
}

// Nagle would hold a small frame until the previous one is acknowledged; the pause after a
// frame must start when the frame has left.
void channel_no_delay()
{
    int value = 0;
    socklen_t size = sizeof value;
    if (getsockopt(channel.out_fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) != 0)
        return;  // not TCP
    channel.out_tcp = true;
    if (value != 0)
        return;
    int on = 1;
    if (setsockopt(channel.out_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
        channel.nodelay_saved = value;
}

void channel_catch_signals()
{
    channel_wake_write = channel.wake[1];
    struct sigaction action {};
    action.sa_handler = channel_on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : channel_signals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write or tcdrain returns with EINTR
    for (int i = 0; i < channel_signal_count; ++i) {
        struct sigaction old {};
        sigaction(channel_signals[i], nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup, a background job): keep it so
        channel.actions_saved[i] = old;
        channel.action_saved[i] = sigaction(channel_signals[i], &action, nullptr) == 0;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &channel.pipe_saved);
}

}  // namespace

bool channel_start(const channel_options& options, std::string& error)
{
    channel_stop();
    channel = channel_state{};
    channel.in_fd = options.in_fd;
    channel.out_fd = options.out_fd;
    channel.telnet = options.telnet;
    channel.idle_ms = options.idle_seconds * 1000;
    channel.nodelay_saved = -1;
    if (pipe2(channel.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    channel_caught = 0;
    channel.in_socket = channel_is_socket(channel.in_fd);
    channel.out_socket = channel_is_socket(channel.out_fd);
    channel.out_tty = isatty(channel.out_fd) != 0;
    channel_catch_signals();
    // The kernel may wake a sleeper up to 50 us late by default, on every poll and sleep of
    // every frame; a pause should end when it was asked to.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    channel_raw_mode(channel.in_fd);
    channel_raw_mode(channel.out_fd);
    if (channel.out_socket)
        channel_no_delay();
    channel.started = true;
    return true;
}

void channel_stop()
{
    if (!channel.started)
        return;
    channel.started = false;
    // TCSANOW: on the way out nothing may block on a line that is gone.
    for (int i = channel.tty_count - 1; i >= 0; --i)
        tcsetattr(channel.tty_fds[i], TCSANOW, &channel.tty_saved[i]);
    channel.tty_count = 0;
    if (channel.nodelay_saved >= 0)
        setsockopt(channel.out_fd, IPPROTO_TCP, TCP_NODELAY, &channel.nodelay_saved,
                   sizeof channel.nodelay_saved);
    channel.nodelay_saved = -1;
    for (int i = 0; i < channel_signal_count; ++i) {
        if (channel.action_saved[i])
            sigaction(channel_signals[i], &channel.actions_saved[i], nullptr);
        channel.action_saved[i] = false;
    }
    sigaction(SIGPIPE, &channel.pipe_saved, nullptr);
    channel_wake_write = -1;
    close(channel.wake[0]);
    close(channel.wake[1]);
}

bool channel_write(const char* bytes, std::size_t length)
{
    if (!channel.telnet || std::memchr(bytes, telnet_iac, length) == nullptr)
        return channel_write_all(bytes, length);
    std::string escaped;
    escaped.reserve(length + 16);
    for (std::size_t i = 0; i < length; ++i) {
        escaped += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == telnet_iac)
            escaped += bytes[i];
    }
    return channel_write_all(escaped.data(), escaped.size());
}

void channel_drain()
{
    if (channel.lost || channel_caught != 0)
        return;
    if (channel.out_tty) {
        // A serial line waits here until the frame has left the UART; a pty returns at once.
        while (tcdrain(channel.out_fd) != 0 && errno == EINTR && channel_caught == 0) {
        }
        return;
    }
    if (!channel.out_tcp)
        return;  // a pipe or another socket cannot tell what its reader has taken
    // No event reports "all sent", so look at growing steps; the wake pipe cuts it short.
    long long deadline = channel_now_ms() + channel_drain_bound_ms;
    int step_ms = 1;
    for (;;) {
        int unsent = 0;
        if (ioctl(channel.out_fd, channel_siocoutqnsd, &unsent) != 0 || unsent <= 0)
            return;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return;
        pollfd wake = {channel.wake[0], POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(left < step_ms ? left : step_ms)) > 0)
            return;
        if (step_ms < 16)
            step_ms *= 2;
    }
}

bool channel_sleep_ms(std::int32_t ms)
{
    if (ms <= 0)
        return channel_caught == 0;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    long long end_ms = static_cast<long long>(deadline.tv_sec) * 1000 + deadline.tv_nsec / 1000000;
    // Most of the pause watches for a hang-up, so a caller who leaves mid-animation ends the
    // run at once; poll counts whole milliseconds, so it stops a little short and the last
    // stretch sleeps to the absolute deadline, which a signal neither stretches nor shortens.
    for (long long left; (left = end_ms - channel_now_ms() - 1) > 0;) {
        if (channel_caught != 0 || channel_hung_up(static_cast<int>(left)))
            return false;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        if (channel_caught != 0)
            return false;
    }
    return channel_caught == 0;
}

char channel_read_key(const char* accepted)
{
    long long deadline = channel_now_ms() + channel.idle_ms;
    unsigned char byte = 0;
    while (channel_read_byte(byte, deadline) == 1) {
        int data = channel.telnet ? channel_telnet_byte(byte) : byte;
        if (data < 0)
            continue;
        char key = channel_key_from(static_cast<unsigned char>(data), accepted);
        if (key != 0)
            return key;
    }
    return 0;
}

int channel_signal()
{
    return channel_caught;
}
