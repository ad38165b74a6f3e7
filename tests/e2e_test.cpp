// The real program as a caller meets it: on a cooked pseudo-terminal as a sysop's shell or a
// BBS hands it over, and on a loopback socket named by a DOOR32.SYS. Screens are read through
// libvterm; every wait is bounded.
#include "tests/pty_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int bound_ms = 10000;  // generous: a loaded CI machine still finishes far sooner

const std::vector<std::string> plain_env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};

// A fresh directory with the files a test names, removed afterwards.
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/kestrune-e2e-XXXXXX";
        const char* made = mkdtemp(pattern);
        dir_ = made != nullptr ? made : "";
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string write(const std::string& name, const std::string& text) const
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

bool exited_with(const pty_session& session, int code)
{
    return WIFEXITED(session.status) && WEXITSTATUS(session.status) == code;
}

// Starts the door on a pty in the scratch directory with the plain environment.
class Door : public testing::Test {
protected:
    Scratch scratch;
    pty_session session;

    void TearDown() override { pty_session_close(session); }

    void start(std::vector<std::string> args, std::vector<std::string> env = plain_env)
    {
        pty_launch launch;
        launch.args = std::move(args);
        launch.env = std::move(env);
        launch.cwd = scratch.dir();
        ASSERT_TRUE(pty_session_start(session, launch));
    }
    void expect_exit(int code)
    {
        ASSERT_TRUE(pty_session_wait_exit(session, bound_ms)) << pty_session_dump(session);
        EXPECT_TRUE(exited_with(session, code)) << "status " << session.status << "\n"
                                                << session.errors;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
    // The door waits at its prompt: it is still running and the terminal is raw.
    void expect_waiting_at_prompt()
    {
        ASSERT_TRUE(pty_session_wait_for_text(session, "] to continue.", bound_ms))
            << pty_session_dump(session);
        pty_session_wait_for(session, [] { return false; }, 300);
        EXPECT_GT(session.pid, 0);
        EXPECT_EQ(waitpid(session.pid, nullptr, WNOHANG), 0) << "left without Enter";
        termios now = pty_session_modes(session);
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    }
    bool row_13_has(const std::string& text)
    {
        return vterm_screen_row(session.screen, 13).find(text) != std::string::npos;
    }
    bool screen_blank()
    {
        for (int row = 1; row <= 25; ++row) {
            if (!vterm_screen_row(session.screen, row).empty())
                return false;
        }
        return true;
    }
};

TEST_F(Door, UsageScreenWaitsForEnter)
{
    start({"0", "50"});
    expect_waiting_at_prompt();
    for (const char* line : {"Kestrune 1.2", "Syntax: KESTRUNE <STYLE> <DELAY> <SENSITIVITY>",
                             "Example: KESTRUNE 0 50 2", "random choose which style"})
        EXPECT_TRUE(pty_session_screen_has(session, line)) << line << "\n"
                                                           << pty_session_dump(session);
    pty_session_send(session, "\r");
    expect_exit(0);
    EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
    EXPECT_EQ(session.errors, "");
}

TEST_F(Door, EveryEnterAKeyboardSends)
{
    for (const char* enter : {"\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(enter));
        pty_session_close(session);
        session = pty_session{};
        start({"--", "-3"});  // one parameter, and a negative one: the usage screen
        expect_waiting_at_prompt();
        pty_session_send(session, std::string("x") + enter);
        expect_exit(0);
    }
}

TEST_F(Door, MissingNotesFileIsNamed)
{
    std::string path = scratch.dir() + "/no-such-notes.txt";
    start({"1", "50", "1", path});
    expect_waiting_at_prompt();
    EXPECT_TRUE(pty_session_screen_has(session, "Could not find file " + path))
        << pty_session_dump(session);
    pty_session_send(session, "\r");
    expect_exit(0);
    EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
}

TEST_F(Door, ExcludedCallerSeesNothing)
{
    scratch.write("KESTRUNE.BAD", "Somebody Else\nhollis marchbanks\n");
    std::string notes = scratch.write("notes.txt", "A note nobody may read\n");
    start({"--home=" + scratch.dir(), "--user=Hollis Marchbanks", "1", "50", "1", notes});
    expect_exit(0);
    EXPECT_EQ(session.output, "");
}

TEST_F(Door, ExclusionListIsLookedForInTheCurrentDirectoryByDefault)
{
    scratch.write("KESTRUNE.BAD", "Ivo\n");
    std::string notes = scratch.write("notes.txt", "A note nobody may read\n");
    start({"--user=Ivo", "1", "50", "1", notes});
    expect_exit(0);
    EXPECT_EQ(session.output, "");
}

TEST_F(Door, NoteIsShownOnRow13ThenCleared)
{
    std::string notes = scratch.write("notes.txt", "Hello ~F, enjoy your stay!\n");
    start({"--user=Sunniva Brekke", "1", "50", "1", notes});
    EXPECT_TRUE(pty_session_wait_for(
        session, [&] { return row_13_has("Hello Sunniva, enjoy your stay!"); }, bound_ms))
        << pty_session_dump(session);
    expect_exit(0);
    EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
    EXPECT_EQ(session.errors, "");
}

TEST_F(Door, SignalMidRunRestoresTheTerminal)
{
    std::string notes = scratch.write("notes.txt", "A slow note\n");
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        pty_session_close(session);
        session = pty_session{};
        start({"--user=Ivo", "1", "3000", "1", notes});
        ASSERT_TRUE(pty_session_wait_for(session, [&] { return row_13_has("A slow note"); },
                                         bound_ms))
            << pty_session_dump(session);
        EXPECT_FALSE(pty_modes_equal(pty_session_modes(session), session.before));
        kill(session.pid, signal_number);
        ASSERT_TRUE(pty_session_wait_exit(session, 5000));
        EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == signal_number)
            << "status " << session.status;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
}

TEST_F(Door, BadOptionSendsNothing)
{
    start({"--idle=0", "1", "50", "1", "notes.txt"});
    expect_exit(2);
    EXPECT_EQ(session.output, "");
    EXPECT_NE(session.errors.find("--idle=0"), std::string::npos) << session.errors;
    EXPECT_EQ(session.errors.find('\n'), session.errors.size() - 1) << "one line";
}

TEST_F(Door, MissingDropFileSendsNothing)
{
    start({"--dropfile=" + scratch.dir() + "/DOOR32.SYS", "1", "50", "1", "notes.txt"});
    expect_exit(1);
    EXPECT_EQ(session.output, "");
    EXPECT_NE(session.errors.find("DOOR32.SYS"), std::string::npos) << session.errors;
}

}  // namespace
