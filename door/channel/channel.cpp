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
// A relay that reads the door's terminal only until the door has exited (WWIV's and
// Synchronet's stdio relays) loses the last bytes unless the door stays that long after its
// last write. Against a relay polling every 5 ms, no wait lost the clear in 3 to 6 runs of
// 40 and 2 ms lost none of 200; 20 ms leaves room for a busy machine.
constexpr int channel_last_bytes_ms = 20;
constexpr int channel_read_size = 4096;  // a key wait takes up to this much in one call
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
    bool stop_saved[2];                                    // a handler for SIGTSTP, SIGCONT
    struct sigaction stop_actions_saved[2];                // their dispositions before the run
    bool in_pipe;            // in_fd is a pipe: tee() into peek[] looks without taking
    int peek[2];             // private pipe for looking at a piped input, or -1
    long long progress_ms;   // when output last caught up (see channel_note_unsent)
    long long written;       // TCP: bytes written in the run
    long long caught_up_to;  // TCP: written when output last caught up
    bool was_empty;          // TCP: nothing was unsent at the last look
    unsigned char kept[channel_read_size];  // read from a terminal after the last key, unscanned
    std::size_t kept_length;
    int wake[2];             // self-pipe the handlers write to, so poll wakes on a signal
    bool lost;               // a write failed: the caller is gone, nothing more is sent
    bool after_cr;           // the last Enter was a CR: an LF or NUL right after it is its tail
    telnet_state telnet_at;  // where the input stands in a telnet command
};

channel_state channel{};
volatile std::sig_atomic_t channel_caught = 0;       // the signal that ends the run, or 0
volatile std::sig_atomic_t channel_wake_write = -1;  // write end of the self-pipe
volatile std::sig_atomic_t channel_stop_asked = 0;   // SIGTSTP came: hand the terminal back
volatile std::sig_atomic_t channel_continued = 0;    // SIGCONT came: take raw mode again
constexpr int channel_stop_signals[2] = {SIGTSTP, SIGCONT};

extern "C" void channel_on_signal(int signal_number)
{
    int saved_errno = errno;
    if (signal_number == SIGTSTP)
        channel_stop_asked = 1;
    else if (signal_number == SIGCONT)
        channel_continued = 1;
    else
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

termios channel_raw_of(const termios& cooked)
{
    termios raw = cooked;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;  // read() after poll() returns what is there, at least one byte
    raw.c_cc[VTIME] = 0;
    return raw;
}

void channel_set_modes(const termios* modes)
{
    for (int i = channel.tty_count - 1; i >= 0; --i)
        tcsetattr(channel.tty_fds[i], TCSANOW, &modes[i]);
}

// A stop asked for by SIGTSTP happens here, outside the handler: the terminal goes back to
// the modes it had, the default action stops the door, and once continued the run takes raw
// mode again from the terminal's modes then (the shell may have changed them meanwhile).
void channel_take_stop()
{
    channel_stop_asked = 0;
    channel_set_modes(channel.tty_saved);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &default_action, &mine);
    std::raise(SIGTSTP);  // an orphaned process group (a session leader) is not stopped
    sigaction(SIGTSTP, &mine, nullptr);
    channel_continued = 1;
}

void channel_take_raw_again()
{
    channel_continued = 0;
    if (channel_caught != 0)
        return;  // the run ends: the terminal stays as it was found
    for (int i = 0; i < channel.tty_count; ++i) {
        termios now{};
        if (tcgetattr(channel.tty_fds[i], &now) != 0)
            continue;
        channel.tty_saved[i] = now;
        termios raw = channel_raw_of(now);
        tcsetattr(channel.tty_fds[i], TCSANOW, &raw);
    }
    // Time stopped is not time the caller kept the line stuck.
    channel.progress_ms = -1;
}

// The self-pipe woke a wait: acts on a stop or a continue; true if the run is to end.
bool channel_woken()
{
    char bytes[64];
    while (read(channel.wake[0], bytes, sizeof bytes) > 0) {
    }
    if (channel_stop_asked != 0)
        channel_take_stop();
    if (channel_continued != 0)
        channel_take_raw_again();
    return channel_caught != 0;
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
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == channel.wake[0] ? channel_woken() : channel_gone(fds[i].revents))
            return true;
    }
    return false;
}

// Output has caught up when nothing is unsent, or when every byte that was written when it
// last caught up has left. A peer that takes nothing still lets a byte through at each of
// the kernel's window probes, so "some bytes left" is no sign of life; a slow but live link
// clears its backlog.
void channel_note_unsent(int unsent, long long now)
{
    channel.was_empty = unsent == 0;
    if (unsent == 0 || channel.written - unsent >= channel.caught_up_to) {
        channel.progress_ms = now;
        channel.caught_up_to = channel.written;
    }
}

long long channel_now_or(long long& at)
{
    if (at < 0)
        at = channel_now_ms();
    return at;
}

// True once output has stayed stuck for the idle time, counted across the whole run: a TCP
// peer that takes nothing leaves bytes unsent however many frames and pauses go by.
bool channel_output_stuck()
{
    long long now = channel_now_ms();
    channel_now_or(channel.progress_ms);
    if (channel.out_tcp) {
        int unsent = 0;
        if (ioctl(channel.out_fd, channel_siocoutqnsd, &unsent) != 0)
            unsent = 0;
        channel_note_unsent(unsent, now);
    }
    return now - channel.progress_ms >= channel.idle_ms;
}

// A short poll step for waits that must look at the output queue as they go.
constexpr int channel_look_ms = 100;

// Waits until out_fd takes bytes; false on a signal or when it takes nothing for the idle
// time (a peer that stopped reading is as gone as one that hung up).
bool channel_wait_writable()
{
    for (;;) {
        if (channel_caught != 0 || channel_output_stuck())
            return false;
        long long left = channel.progress_ms + channel.idle_ms - channel_now_ms();
        pollfd fds[2] = {{channel.out_fd, POLLOUT, 0}, {channel.wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left < channel_look_ms ? left : channel_look_ms));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && fds[1].revents != 0 && channel_woken())
            return false;
        if (ready > 0 && fds[0].revents != 0)
            return true;  // writable, or an error the write will report
    }
}

bool channel_write_all(const char* bytes, std::size_t length)
{
    // Output is stuck from when bytes wait to leave: on TCP from this write if nothing was
    // unsent at the last look; a pipe or terminal is looked at only by this write's waits.
    if (!channel.out_tcp || channel.was_empty) {
        channel.progress_ms = channel_now_ms();
        channel.caught_up_to = channel.written;
    }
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
            // The kernel taking bytes is progress on a pipe or terminal; on TCP only their
            // leaving the socket is.
            if (channel.out_tcp)
                channel.written += written;
            else
                channel.progress_ms = channel_now_ms();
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

// Waits until input is there or ends, or the deadline; false on a signal, an error or the
// deadline.
bool channel_wait_input(long long& deadline)
{
    for (;;) {
        if (channel_caught != 0)
            return false;
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{channel.in_fd, POLLIN, 0}, {channel.wake[0], POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[0].revents & POLLNVAL) != 0)
            return false;
        if (ready > 0 && fds[1].revents != 0) {
            if (channel_woken())
                return false;
            deadline = channel_now_ms() + channel.idle_ms;  // a stop is not the caller idling
            continue;
        }
        if (ready > 0)
            return true;  // POLLHUP with data still queued: read it; the read reports the end
    }
}

// Looks at what input is waiting without taking it where the kind of input allows: MSG_PEEK
// on a socket, tee() on a pipe; a terminal can only be read. Sets peeked when the bytes are
// still there. Returns the count, 0 at the end of input, -1 to wait again, -2 on an error.
ssize_t channel_look(unsigned char* buffer, bool& peeked)
{
    peeked = false;
    ssize_t got;
    if (channel.in_socket) {
        got = recv(channel.in_fd, buffer, channel_read_size, MSG_PEEK | MSG_DONTWAIT);
        peeked = got > 0;
    } else if (channel.in_pipe) {
        got = tee(channel.in_fd, channel.peek[1], channel_read_size, SPLICE_F_NONBLOCK);
        if (got > 0) {
            ssize_t copied = read(channel.peek[0], buffer, static_cast<std::size_t>(got));
            if (copied != got)
                return -2;
            peeked = true;
        }
    } else {
        got = read(channel.in_fd, buffer, channel_read_size);
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return -1;
    return got < 0 ? -2 : got;
}

// Takes the first count bytes of what channel_look saw.
void channel_take(std::size_t count)
{
    unsigned char buffer[channel_read_size];
    while (count > 0) {
        ssize_t got = channel.in_socket ? recv(channel.in_fd, buffer, count, MSG_DONTWAIT)
                                        : read(channel.in_fd, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        count -= static_cast<std::size_t>(got);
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
    termios raw = channel_raw_of(saved);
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
    // A stop or a continue only records too; the stop itself happens in channel_take_stop.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
        struct sigaction old {};
        sigaction(channel_stop_signals[i], nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;
        channel.stop_actions_saved[i] = old;
        channel.stop_saved[i] = sigaction(channel_stop_signals[i], &action, nullptr) == 0;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &channel.pipe_saved);
}

bool channel_is_pipe(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Bytes written and not yet taken: unsent on TCP, unread in a pipe; 0 when it cannot tell.
int channel_unread()
{
    int count = 0;
    if (channel.out_tcp) {
        if (ioctl(channel.out_fd, channel_siocoutqnsd, &count) != 0)
            return 0;
        channel_note_unsent(count, channel_now_ms());
        return count;
    }
    return ioctl(channel.out_fd, FIONREAD, &count) == 0 ? count : 0;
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
            channel.lost = true;
            return;
        }
        long long left = deadline - channel_now_ms();
        if (left <= 0)
            return;
        pollfd wake = {channel.wake[0], POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(left < step_ms ? left : step_ms)) > 0 &&
            channel_woken())
            return;
        if (step_ms < 16)
            step_ms *= 2;
    }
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
    channel.progress_ms = -1;
    channel.was_empty = true;
    channel.peek[0] = channel.peek[1] = -1;
    if (pipe2(channel.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    channel.in_pipe = channel_is_pipe(channel.in_fd) && pipe2(channel.peek, O_CLOEXEC) == 0;
    channel_caught = 0;
    channel_stop_asked = 0;
    channel_continued = 0;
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
    channel_set_modes(channel.tty_saved);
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
    for (int i = 0; i < 2; ++i) {
        if (channel.stop_saved[i])
            sigaction(channel_stop_signals[i], &channel.stop_actions_saved[i], nullptr);
        channel.stop_saved[i] = false;
    }
    sigaction(SIGPIPE, &channel.pipe_saved, nullptr);
    channel_wake_write = -1;
    close(channel.wake[0]);
    close(channel.wake[1]);
    if (channel.in_pipe) {
        close(channel.peek[0]);
        close(channel.peek[1]);
    }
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
    channel_wait_unread(channel_drain_bound_ms);
}

void channel_drain_last()
{
    if (channel.lost || channel_caught != 0)
        return;
    if (channel.out_tty) {
        channel_drain();
        pollfd wake = {channel.wake[0], POLLIN, 0};
        long long end = channel_now_ms() + channel_last_bytes_ms;
        for (long long left; (left = end - channel_now_ms()) > 0;) {
            if (poll(&wake, 1, static_cast<int>(left)) > 0 && channel_woken())
                return;
        }
        return;
    }
    if (channel.out_tcp || channel_is_pipe(channel.out_fd))
        channel_wait_unread(channel_drain_bound_ms);
}

bool channel_sleep_ms(std::int32_t ms)
{
    if (channel.lost)
        return false;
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
        if (channel_woken())
            return false;
    }
    return channel_caught == 0;
}

char channel_read_key(const char* accepted)
{
    long long deadline = channel_now_ms() + channel.idle_ms;
    unsigned char buffer[channel_read_size];
    while (channel.kept_length > 0 || channel_wait_input(deadline)) {
        bool peeked = false;
        ssize_t got;
        if (channel.kept_length > 0) {
            got = static_cast<ssize_t>(channel.kept_length);
            std::memcpy(buffer, channel.kept, channel.kept_length);
            channel.kept_length = 0;
        } else {
            got = channel_look(buffer, peeked);
        }
        if (got == -1)
            continue;
        if (got <= 0)
            return 0;
        // Scan what is there; take only up to and including the key, so what the caller typed
        // after it stays for whoever reads next (where the input allows).
        char key = 0;
        ssize_t used = 0;
        while (used < got && key == 0) {
            int data = channel.telnet ? channel_telnet_byte(buffer[used]) : buffer[used];
            ++used;
            if (data >= 0)
                key = channel_key_from(static_cast<unsigned char>(data), accepted);
        }
        if (peeked) {
            channel_take(static_cast<std::size_t>(used));
        } else {
            // A terminal cannot be peeked: what followed the key waits here for the next one.
            channel.kept_length = static_cast<std::size_t>(got - used);
            std::memcpy(channel.kept, buffer + used, channel.kept_length);
        }
        if (key != 0)
            return key;
    }
    return 0;
}

int channel_signal()
{
    return channel_caught;
}
