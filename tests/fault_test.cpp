// The caller lost at every kind of moment, each way a connection ends: the real door on a
// pseudo-terminal or a loopback socket must end within a bound, by the right status, and
// give a local terminal back in the modes it found it in. The cells e2e_test.cpp already
// covers are left out of the table.
#include "tests/emulation.h"
#include "tests/loopback.h"
#include "tests/pty_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// To reach a moment, and for the door to end after the fault.
constexpr int bound_ms = 10000 * test_time_factor;
constexpr int door_fd = 5;       // the number a socket door inherits its caller under
const char* const note = "A note the caller never sees to its end";

enum class moment {
    before_first_byte,  // started, terminal raw, still reading its (huge) exclusion list
    in_pause,           // the note in white, 30 s of pause ahead
    at_prompt,          // the usage screen's Enter prompt
};

enum class way {
    pty_hang_up,       // the local terminal's master closes
    socket_close,      // the caller's end of the socket closes
    socket_reset,      // ... with a reset instead of a goodbye
    hang_up_signal,    // kill -HUP, on a local pty
    terminate_signal,  // kill -TERM, on a local pty
};

struct fault_case {
    moment when;
    way how;
};

bool on_socket(way how)
{
    return how == way::socket_close || how == way::socket_reset;
}

int signal_of(way how)
{
    return how == way::hang_up_signal ? SIGHUP : how == way::terminate_signal ? SIGTERM : 0;
}

std::string case_name(const testing::TestParamInfo<fault_case>& info)
{
    static const char* const moments[] = {"BeforeFirstByte", "InPause", "AtPrompt"};
    static const char* const ways[] = {"PtyHangUp", "SocketClose", "SocketReset", "Sighup",
                                       "Sigterm"};
    return std::string(ways[static_cast<int>(info.param.how)]) +
           moments[static_cast<int>(info.param.when)];
}

// True while the process holds path open: the door is reading that file.
bool holds_open(pid_t pid, const std::string& path)
{
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == path)
            return true;
    }
    return false;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class Fault : public testing::TestWithParam<fault_case> {
protected:
    std::string dir;
    pty_session session;
    int client = -1;         // the caller's end of the socket
    bool list_held = false;  // the exclusion list is a 20 GB hole the door is still reading
    vterm_screen caller_screen{};

    void SetUp() override
    {
        char pattern[] = "/tmp/kestrune-fault-XXXXXX";
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        dir = made;
        caller_screen = vterm_screen_open(false);
    }
    void TearDown() override
    {
        pty_session_close(session);
        if (client >= 0)
            close(client);
        vterm_screen_close(caller_screen);
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A loopback connection; returns the door's end.
    int connect_caller()
    {
        int server = -1;
        EXPECT_TRUE(loopback_pair(client, server));
        return server;
    }
    // Reads whatever reached the caller, on the socket or the pty, for up to timeout_ms.
    bool wait_for_caller(const std::function<bool()>& done, int timeout_ms)
    {
        return pty_session_wait_for(
            session,
            [&] {
                pollfd fd{client, POLLIN, 0};
                char buffer[4096];
                if (client >= 0 && poll(&fd, 1, 10) > 0) {
                    ssize_t n = read(client, buffer, sizeof buffer);
                    if (n > 0)
                        vterm_screen_feed(caller_screen,
                                          std::string(buffer, static_cast<size_t>(n)));
                }
                return done();
            },
            timeout_ms);
    }
    const vterm_screen& screen() const { return client >= 0 ? caller_screen : session.screen; }
    bool screen_has(const std::string& text) const
    {
        for (int row = 1; row <= 25; ++row) {
            if (vterm_screen_row(screen(), row).find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    bool note_in_white() const
    {
        std::string row = vterm_screen_row(screen(), 13);
        std::size_t at = row.find(note);
        return at != std::string::npos &&
               vterm_screen_color(screen(), static_cast<int>(at) + 1, 13) == 15;
    }

    void start(const fault_case& c)
    {
        std::string notes = write("notes.txt", std::string(note) + "\n");
        pty_launch launch;
        launch.env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};
        launch.cwd = dir;
        launch.args = {"--home=" + dir};
        if (c.when == moment::before_first_byte) {
            // A sparse file takes no room on disk, and reading it takes the door many seconds.
            std::ofstream(dir + "/KESTRUNE.BAD").close();
            if (truncate((dir + "/KESTRUNE.BAD").c_str(), 20LL << 30) != 0)
                GTEST_SKIP() << "this file system holds no 20 GB sparse file";
            list_held = true;
        }
        int server = -1;
        if (on_socket(c.how)) {
            server = connect_caller();
            ASSERT_GE(server, 0);
            launch.pass_fd = server;
            launch.pass_as = door_fd;
            launch.args.push_back("--dropfile=" +
                                  write("DOOR32.SYS", "2\n" + std::to_string(door_fd) +
                                                          "\n38400\nHarbour Light BBS\n17\n"
                                                          "Grimsby Talbot\nGrim\n50\n45\n1\n1\n"));
        } else {
            launch.args.push_back("--user=Ivo Sandgren");
        }
        if (c.when == moment::at_prompt)
            launch.args.insert(launch.args.end(), {"0", "50"});
        else
            launch.args.insert(launch.args.end(), {"1", "30000", "1", notes});
        ASSERT_TRUE(pty_session_start(session, launch));
        if (server >= 0)
            close(server);
    }
    void reach(moment when)
    {
        switch (when) {
            case moment::before_first_byte: {
                std::string list = dir + "/KESTRUNE.BAD";
                ASSERT_TRUE(wait_until([&] { return holds_open(session.pid, list); }, bound_ms));
                break;
            }
            case moment::in_pause:
                ASSERT_TRUE(wait_for_caller([&] { return note_in_white(); }, bound_ms))
                    << pty_session_dump(session);
                break;
            case moment::at_prompt:
                ASSERT_TRUE(wait_for_caller([&] { return screen_has("] to continue."); }, bound_ms))
                    << pty_session_dump(session);
                break;
        }
    }
    void inject(way how)
    {
        switch (how) {
            case way::pty_hang_up:
                close(session.master);
                session.master = -1;
                break;
            case way::socket_reset: {
                linger reset{1, 0};
                ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
                [[fallthrough]];
            }
            case way::socket_close:
                close(client);
                client = -1;
                break;
            case way::hang_up_signal:
            case way::terminate_signal:
                ASSERT_EQ(kill(session.pid, signal_of(how)), 0);
                break;
        }
    }
};

TEST_P(Fault, DoorEndsAndHandsTheTerminalBack)
{
    const fault_case c = GetParam();
    start(c);
    if (IsSkipped())
        return;
    ASSERT_FALSE(HasFatalFailure());
    reach(c.when);
    ASSERT_FALSE(HasFatalFailure());
    bool raw = !pty_modes_equal(pty_session_modes(session), session.before);
    EXPECT_EQ(raw, !on_socket(c.how)) << "raw mode is for the local terminal only";
    inject(c.how);
    ASSERT_FALSE(HasFatalFailure());
    if (list_held) {
        // Let go of the list: a door that missed the fault would now go on to the note.
        ASSERT_EQ(truncate((dir + "/KESTRUNE.BAD").c_str(), 0), 0);
        list_held = false;
    }
    // Under the white phase's 30 s however slow the machine, so a door that missed the fault
    // cannot pass by ending on its own.
    ASSERT_TRUE(pty_session_wait_exit(session, std::min(bound_ms, 25000)))
        << "the door outlived its caller";

    int status = session.status;
    if (on_socket(c.how)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(session.output, "") << "the socket door wrote to its terminal";
    } else if (c.how == way::pty_hang_up) {
        // The kernel sends the session SIGHUP as the master closes; a door that saw the hang-up
        // first ends as on any lost connection.
        bool by_hang_up = WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP;
        EXPECT_TRUE(by_hang_up || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "status " << status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_of(c.how))
            << "status " << status;
        if (c.when == moment::before_first_byte) {
            EXPECT_EQ(session.output, "") << "the door drew after the signal";
        }
    }
    if (c.how != way::pty_hang_up) {
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
    // At the console the prompt's wrong count is the one line, logged before the screen.
    if (c.when == moment::at_prompt && !on_socket(c.how))
        EXPECT_EQ(session.errors.find("kestrune: 2 parameters came, 4 are wanted"), 0u)
            << session.errors;
    else
        EXPECT_EQ(session.errors, "");
}

// SIGHUP and SIGTERM in the pause, and a socket closed in the pause or at the prompt, are in
// e2e_test.cpp.
INSTANTIATE_TEST_SUITE_P(MomentsAndWays, Fault,
                         testing::Values(fault_case{moment::before_first_byte, way::pty_hang_up},
                                         fault_case{moment::before_first_byte, way::socket_close},
                                         fault_case{moment::before_first_byte, way::socket_reset},
                                         fault_case{moment::before_first_byte, way::hang_up_signal},
                                         fault_case{moment::before_first_byte,
                                                    way::terminate_signal},
                                         fault_case{moment::in_pause, way::pty_hang_up},
                                         fault_case{moment::in_pause, way::socket_reset},
                                         fault_case{moment::at_prompt, way::pty_hang_up},
                                         fault_case{moment::at_prompt, way::socket_reset},
                                         fault_case{moment::at_prompt, way::hang_up_signal},
                                         fault_case{moment::at_prompt, way::terminate_signal}),
                         case_name);

}  // namespace
