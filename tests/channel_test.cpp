// The channel over a socket pair and a pseudo-terminal: what counts as a key, telnet in and
// out, and that every way a connection ends is seen at once instead of hanging.
#include "door/channel/channel.h"
#include "tests/emulation.h"
#include "tests/posix_floor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Every read and recv the door's code makes goes through these (-Wl,--wrap), so a test can
// count the system calls a key wait costs.
extern "C" ssize_t __real_read(int fd, void* buffer, size_t size);
extern "C" ssize_t __real_recv(int fd, void* buffer, size_t size, int flags);
static long channel_test_reads = 0;
extern "C" ssize_t __wrap_read(int fd, void* buffer, size_t size)
{
    ++channel_test_reads;
    return __real_read(fd, buffer, size);
}
extern "C" ssize_t __wrap_recv(int fd, void* buffer, size_t size, int flags)
{
    ++channel_test_reads;
    return __real_recv(fd, buffer, size, flags);
}

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

// What fd gives until it has been quiet for quiet_ms.
std::string read_waiting(int fd, int quiet_ms)
{
    std::string got;
    char buffer[256];
    pollfd wait{fd, POLLIN, 0};
    while (poll(&wait, 1, quiet_ms) > 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

class Channel : public testing::Test {
protected:
    int door = -1;  // the door's end
    int peer = -1;  // the caller's end

    void SetUp() override
    {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        door = pair[0];
        peer = pair[1];
    }
    void TearDown() override
    {
        channel_stop();
        close(door);
        if (peer >= 0)
            close(peer);
    }
    void start(bool telnet, int idle_seconds = 300)
    {
        std::string error;
        ASSERT_TRUE(channel_start({door, door, telnet, idle_seconds}, error));
    }
    void send_peer(const std::string& bytes)
    {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Every key the door reports until the input ends.
    std::string keys_until_end(const char* accepted)
    {
        shutdown(peer, SHUT_WR);
        std::string keys;
        for (char key; (key = channel_read_key(accepted)) != 0;)
            keys += key;
        return keys;
    }
    std::string read_peer() { return read_waiting(peer, 200); }
};

struct key_case {
    std::string input;
    const char* accepted;
    std::string keys;  // what the door reports, in order
};

TEST_F(Channel, EnterVariantsCountOnce)
{
    const std::vector<key_case> cases = {
        {"\r", "\r", "\r"},
        {"\n", "\r", "\r"},
        {"\r\n", "\r", "\r"},
        {std::string("\r\0", 2), "\r", "\r"},
        {"\r\n\r\n", "\r", "\r\r"},
        {"\n\n", "\r", "\r\r"},
        {"\r\r", "\r", "\r\r"},
        {"\r\nx", "\rx", "\rx"},
        {"abc\r", "\r", "\r"},
        {"a\rb", "ab", "ab"},
        {"\r\n", "\n", "\n"},
        {std::string("x\0y", 3), "xy", "xy"},
        {"\xff\xfb\x01\r", "\r\xff", "\xff\r"},  // without --telnet, 0xFF is a key like others
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        TearDown();
        SetUp();
        start(false);
        send_peer(c.input);
        EXPECT_EQ(keys_until_end(c.accepted), c.keys);
    }
}

TEST_F(Channel, TelnetCommandsAreSkipped)
{
    const std::vector<key_case> cases = {
        {"\xff\xfb\x01\r", "\r", "\r"},                   // IAC WILL ECHO
        {"\xff\xfd\r\r", "\r", "\r"},                     // IAC DO with option 13, then Enter
        {"\xff\xfa\x18\r\nx\xff\xf0y", "\rxy", "y"},      // IAC SB ... IAC SE
        {"\xff\xfa\x01\xff\xff\r\xff\xf0z", "\rz", "z"},  // IAC IAC inside SB ends nothing
        {"\xff\xff", "\xff", "\xff"},                     // IAC IAC is a data 0xFF
        {"\xff\xf1q", "q", "q"},                          // IAC NOP
        {"\r\xff\xfb\x01\n\r", "\r", "\r\r"},             // a command between CR and its LF
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        TearDown();
        SetUp();
        start(true);
        send_peer(c.input);
        EXPECT_EQ(keys_until_end(c.accepted), c.keys);
    }
}

TEST_F(Channel, TelnetDoublesIacOnOutputOnly)
{
    start(true);
    ASSERT_TRUE(
        channel_write("a\xff"
                      "b\xff\xff",
                      5));
    EXPECT_EQ(read_peer(),
              "a\xff\xff"
              "b\xff\xff\xff\xff");
    channel_stop();
    start(false);
    ASSERT_TRUE(
        channel_write("a\xff"
                      "b",
                      3));
    EXPECT_EQ(read_peer(),
              "a\xff"
              "b");
}

TEST_F(Channel, IdleLimitEndsTheWait)
{
    start(false, 1);
    auto begin = clock_type::now();
    EXPECT_EQ(channel_read_key("\r"), 0);
    double took = seconds_since(begin);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5.0 * test_time_factor);
}

TEST_F(Channel, EndOfInputAndHangUpEndTheWait)
{
    start(false);
    auto begin = clock_type::now();
    shutdown(peer, SHUT_WR);
    EXPECT_EQ(channel_read_key("\r"), 0);
    EXPECT_LT(seconds_since(begin), 5.0 * test_time_factor);
}

TEST_F(Channel, ClosedPeerEndsWritesAndPauses)
{
    start(false);
    close(peer);
    peer = -1;
    auto begin = clock_type::now();
    EXPECT_FALSE(channel_sleep_ms(20000));
    EXPECT_FALSE(channel_write("x", 1));  // EPIPE, and no SIGPIPE kills the door
    EXPECT_FALSE(channel_write("x", 1));
    EXPECT_LT(seconds_since(begin), 5.0 * test_time_factor);
}

TEST_F(Channel, PeerThatTakesNothingIsLostAfterTheIdleTime)
{
    start(false, 1);
    std::string lots(8 << 20, 'x');
    auto begin = clock_type::now();
    EXPECT_FALSE(channel_write(lots.data(), lots.size()));
    EXPECT_LT(seconds_since(begin), 10.0 * test_time_factor);
    EXPECT_FALSE(channel_write("x", 1));
}

TEST_F(Channel, PausesRunTheirLengthAndNotBelowZero)
{
    start(false);
    auto begin = clock_type::now();
    EXPECT_TRUE(channel_sleep_ms(0));
    EXPECT_TRUE(channel_sleep_ms(-30000));
    EXPECT_LT(seconds_since(begin), 1.0 * test_time_factor);
    begin = clock_type::now();
    EXPECT_TRUE(channel_sleep_ms(60));
    EXPECT_GE(seconds_since(begin), 0.06);
}

TEST_F(Channel, SignalIsRecordedAndEndsEverything)
{
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal_number);
        start(false);
        ASSERT_EQ(channel_signal(), 0);
        ASSERT_EQ(std::raise(signal_number), 0);
        EXPECT_EQ(channel_signal(), signal_number);
        auto begin = clock_type::now();
        EXPECT_EQ(channel_read_key("\r"), 0);
        EXPECT_FALSE(channel_sleep_ms(20000));
        EXPECT_FALSE(channel_write("x", 1));
        EXPECT_LT(seconds_since(begin), 5.0 * test_time_factor);
        channel_stop();
        struct sigaction now {};
        sigaction(signal_number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A busy BBS may hand the door a socket numbered above FD_SETSIZE, which select() cannot take:
// keys, writes, pauses and a hang-up all work on it, and the caller's own descriptor is left as
// it was.
TEST(ChannelHighDescriptor, SocketAboveFdSetSizeIsServed)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int high = FD_SETSIZE + 100;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(high))
        GTEST_SKIP() << "the hard limit on open files is " << limit.rlim_max;
    rlimit raised = limit;
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur <= static_cast<rlim_t>(high))
        raised.rlim_cur = static_cast<rlim_t>(high) + 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ASSERT_EQ(dup2(pair[0], high), high);
    close(pair[0]);
    std::string error;
    ASSERT_TRUE(channel_start({high, high, false, 300}, error)) << error;
    ASSERT_EQ(write(pair[1], "y", 1), 1);
    EXPECT_EQ(channel_read_key("yn"), 'y');
    EXPECT_TRUE(channel_write("ok", 2));
    EXPECT_TRUE(channel_sleep_ms(20));
    char got[2] = {};
    EXPECT_EQ(read(pair[1], got, 2), 2);
    close(pair[1]);
    auto begin = clock_type::now();
    EXPECT_FALSE(channel_sleep_ms(20000));
    EXPECT_LT(seconds_since(begin), 5.0 * test_time_factor);
    channel_stop();
    EXPECT_NE(fcntl(high, F_GETFD), -1) << "the caller's descriptor was closed";
    close(high);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A SIGCONT that comes after a SIGTSTP the door has not acted on yet (it was busy counting)
// cancels the stop: whoever sent it wants the door running, and a door that stopped itself
// then would stay stopped, deaf to SIGTERM and SIGHUP. The door runs in a process of its own,
// in a process group of its own, so a stop would really stop it.
TEST(ChannelStop, ContinueCancelsAStopNotYetMade)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        int pair[2];
        std::string error;
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 ||
            !channel_start({pair[0], pair[0], false, 300}, error))
            _exit(2);
        std::raise(SIGTSTP);
        std::raise(SIGCONT);
        bool went_on = channel_go_on() && channel_sleep_ms(50);
        channel_stop();
        _exit(went_on ? 0 : 1);
    }
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 500 && got == 0; ++i) {
        got = waitpid(child, &status, WNOHANG | WUNTRACED);
        if (got == 0)
            poll(nullptr, 0, 10);
    }
    if (got == 0 || WIFSTOPPED(status)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    EXPECT_FALSE(got == child && WIFSTOPPED(status)) << "the door stopped after the SIGCONT";
    EXPECT_TRUE(got == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status;
}

// A SIGCONT may come at any moment of a stop the door is making: before it sees the SIGTSTP,
// while it hands the terminal back, or as it stops. Wherever it falls the door runs on after
// it; one that fell between the door's look at the SIGTSTP and its stop was lost, and the door
// stayed stopped (about 4 tries in 100). Each try sends the pair a random few microseconds
// apart, then looks whether the door is stopped, which after a SIGCONT it never may be.
TEST(ChannelStop, NoContinueIsLostWhereverItFalls)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setpgid(0, 0);
        int pair[2];
        std::string error;
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0 ||
            !channel_start({pair[0], pair[0], false, 300}, error))
            _exit(2);
        for (;;)
            channel_sleep_ms(20);
    }
    auto state = [child] {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(child));
        char text[512] = {};
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        ssize_t n = fd >= 0 ? read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0)
            close(fd);
        const char* end = n > 0 ? std::strrchr(text, ')') : nullptr;
        return end != nullptr && end[1] == ' ' ? end[2] : '?';
    };
    poll(nullptr, 0, 100);  // the child has started its channel
    unsigned seed = 1;
    int lost = 0;
    constexpr int tries = 200;
    for (int i = 0; i < tries; ++i) {
        seed = seed * 1103515245u + 12345u;
        auto gap = std::chrono::microseconds((seed >> 16) % 300);
        kill(child, SIGTSTP);
        for (auto until = clock_type::now() + gap; clock_type::now() < until;) {
        }
        kill(child, SIGCONT);
        poll(nullptr, 0, 10);
        if (state() == 'T') {
            ++lost;
            kill(child, SIGCONT);
        }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(lost, 0) << "of " << tries << " tries left the door stopped after its SIGCONT";
}

TEST(ChannelTerminal, RawForTheRunAndRestoredExactly)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty is cooked
    std::string error;
    ASSERT_TRUE(channel_start({slave, slave, false, 300}, error));
    termios during{};
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);

    // Keys arrive untranslated: a CR stays a CR, Ctrl-C is a byte, not SIGINT.
    ASSERT_EQ(write(master, "\x03\r", 2), 2);
    EXPECT_EQ(channel_read_key("\r\x03"), '\x03');
    EXPECT_EQ(channel_signal(), 0);
    EXPECT_EQ(channel_read_key("\r"), '\r');

    channel_stop();
    channel_stop();  // a second stop changes nothing
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    close(master);
    close(slave);
}

TEST(ChannelTerminal, HangUpEndsTheWait)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string error;
    ASSERT_TRUE(channel_start({slave, slave, false, 300}, error));
    close(master);
    auto begin = clock_type::now();
    EXPECT_EQ(channel_read_key("\r"), 0);
    EXPECT_FALSE(channel_sleep_ms(20000));
    EXPECT_LT(seconds_since(begin), 5.0 * test_time_factor);
    channel_stop();
    close(slave);
}

enum class input_kind { socket, pipe, terminal };

// The channel's input of a kind, and the caller's end that writes into it.
void open_input(input_kind what, int& door, int& peer)
{
    if (what == input_kind::socket) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        door = pair[0];
        peer = pair[1];
    } else if (what == input_kind::pipe) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        fcntl(ends[1], F_SETPIPE_SZ, 256 * 1024);  // room for more than one look of the door's
        door = ends[0];
        peer = ends[1];
    } else {
        ASSERT_EQ(openpty(&peer, &door, nullptr, nullptr, nullptr), 0);
    }
}

// What is left in the input for the BBS once the channel has stopped; a terminal, cooked again,
// is read raw so a line without its end shows too.
std::string left_over(int door)
{
    termios modes{};
    if (tcgetattr(door, &modes) == 0) {
        cfmakeraw(&modes);
        tcsetattr(door, TCSANOW, &modes);
    }
    return read_waiting(door, 50);
}

// A flood of bytes without Enter (line noise, a caller leaning on a key) is taken in a few
// calls, not one per byte; the Enter after it is still seen, and on a socket or a pipe what
// came after the Enter stays there for the BBS.
TEST(ChannelFlood, TakenInFewReadsAndWhatFollowsTheEnterStays)
{
    struct flood_case {
        input_kind what;
        bool keeps_the_rest;  // a terminal cannot be peeked: the rest of that read is gone
    };
    const flood_case cases[] = {
        {input_kind::socket, true}, {input_kind::pipe, true}, {input_kind::terminal, false}};
    const std::string flood = std::string(3000, 'x') + "\r\nnext";  // fits every kind's buffer
    for (const flood_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.what));
        int door = -1;  // the channel's input
        int peer = -1;  // the caller's end
        open_input(c.what, door, peer);
        int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::string error;
        ASSERT_TRUE(
            channel_start({door, c.what == input_kind::socket ? door : out, false, 300}, error));
        ASSERT_EQ(write(peer, flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
        channel_test_reads = 0;
        EXPECT_EQ(channel_read_key("\r"), '\r');
        EXPECT_LT(channel_test_reads, 10) << "read one byte at a time";
        channel_stop();
        if (c.keeps_the_rest && !(test_posix_floor && c.what == input_kind::pipe)) {
            EXPECT_EQ(left_over(door), "next");
        }
        for (int fd : {door, peer, out})
            close(fd);
    }
    if (test_posix_floor)
        GTEST_SKIP() << "what stays in a pipe: " << test_floor_no_pipe_look;
}

// The LF or NUL of a CR LF or CR NUL that came with the CR is the Enter's, on every kind of
// input and wherever the door's look at the input ends (it looks at 64 KiB at a time): left
// behind, the BBS's next prompt would read it as a line of its own. What follows it, or follows
// a lone CR, stays.
TEST(ChannelEnter, TakesTheLineFeedOrNulThatCameWithTheCr)
{
    struct tail_case {
        input_kind what;
        std::string sent;
        std::string left;  // for the BBS after the Enter
    };
    const std::string cr_nul("\r\0", 2);
    const std::string look_of_noise(65535, 'x');  // the CR is the last byte of the first look
    const tail_case cases[] = {
        {input_kind::socket, "\r\n", ""},
        {input_kind::socket, cr_nul + "dir", "dir"},
        {input_kind::socket, "\r\nabc", "abc"},
        {input_kind::socket, "\rabc", "abc"},
        {input_kind::pipe, "\r\n", ""},
        {input_kind::pipe, cr_nul + "dir", "dir"},
        {input_kind::pipe, "\rabc", "abc"},
        {input_kind::socket, look_of_noise + "\r\nabc", "abc"},
        {input_kind::pipe, look_of_noise + cr_nul + "abc", "abc"},
        {input_kind::terminal, "\r\n", ""},
        {input_kind::terminal, cr_nul, ""},
        {input_kind::terminal, "\rabc", "abc"},
    };
    for (const tail_case& c : cases) {
        if (test_posix_floor && c.what == input_kind::pipe)
            continue;
        std::string tail = c.sent.substr(c.sent.size() > 8 ? c.sent.size() - 8 : 0);
        SCOPED_TRACE(std::to_string(c.sent.size()) + " bytes ending " +
                     testing::PrintToString(tail) + " on kind " +
                     std::to_string(static_cast<int>(c.what)));
        int door = -1;
        int peer = -1;
        open_input(c.what, door, peer);
        int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        std::string error;
        ASSERT_TRUE(
            channel_start({door, c.what == input_kind::socket ? door : out, false, 300}, error));
        ASSERT_EQ(write(peer, c.sent.data(), c.sent.size()), static_cast<ssize_t>(c.sent.size()));
        if (c.what == input_kind::terminal)
            poll(nullptr, 0, 20);  // a pty hands written bytes to its reader a moment later
        EXPECT_EQ(channel_read_key("\r"), '\r');
        channel_stop();
        EXPECT_EQ(left_over(door), c.left);
        for (int fd : {door, peer, out})
            close(fd);
    }
    if (test_posix_floor)
        GTEST_SKIP() << "the pipe's rows: " << test_floor_no_pipe_look;
}

}  // namespace
