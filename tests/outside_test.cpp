// What the real door takes from outside, where BBSes run it: the files it reads may be FIFOs,
// devices, directories or endless; the DOOR32.SYS handle may name anything; standard error may
// be the caller's screen. Each table starts the door on a pseudo-terminal and bounds its time.
#include "tests/loopback.h"
#include "tests/pty_session.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr int step_ms = 5000;  // a refused file is seen at once; a file that holds never ends
constexpr int door_fd = 5;     // the number the door inherits a handle under
const char* const note = "A note for the caller";

std::vector<std::string> door_env(const std::string& log_file = "")
{
    std::vector<std::string> env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};
    if (!log_file.empty()) {
        env.push_back(std::string("LD_PRELOAD=") + KESTRUNE_SYSLOG_SHIM);
        env.push_back("KESTRUNE_TEST_SYSLOG=" + log_file);
        // The shim is preloaded ahead of the sanitizer's runtime, which is harmless here.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return env;
}

std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How far process pid has read the file at path, from /proc; -1 if it has it not open.
long long read_offset(pid_t pid, const std::string& path)
{
    std::error_code error;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(fd.path(), error) != path)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                           fd.path().filename().string());
        std::string key;
        long long offset = -1;
        info >> key >> offset;  // the first line is "pos: <offset>"
        return offset;
    }
    return -1;
}

bool exited_with(const pty_session& session, int code)
{
    return WIFEXITED(session.status) && WEXITSTATUS(session.status) == code;
}

std::string door32(int handle)
{
    return "2\n" + std::to_string(handle) +
           "\n38400\nHarbour Light BBS\n17\nGrimsby Talbot\nGrim\n50\n45\n1\n1\n";
}

class Outside : public testing::Test {
protected:
    temp_dir dir;
    pty_session session;

    void TearDown() override { pty_session_close(session); }
    bool start(std::vector<std::string> args, std::vector<std::string> env = door_env(),
               int pass_fd = -1, bool errors_on_pty = false)
    {
        pty_session_close(session);
        session = pty_session{};
        pty_launch launch;
        launch.args = std::move(args);
        launch.env = std::move(env);
        launch.cwd = dir.path.string();
        launch.pass_fd = pass_fd;
        launch.pass_as = pass_fd >= 0 ? door_fd : -1;
        launch.errors_on_pty = errors_on_pty;
        return pty_session_start(session, launch);
    }
    bool note_shown()
    {
        return vterm_screen_row(session.screen, 13).find(note) != std::string::npos;
    }
    void expect_exit(int code, int timeout_ms = step_ms)
    {
        ASSERT_TRUE(pty_session_wait_exit(session, timeout_ms)) << pty_session_dump(session);
        EXPECT_TRUE(exited_with(session, code)) << "status " << session.status;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
    // A 20 GB file that is all hole; false if this file system cannot hold one cheaply.
    bool make_sparse(const std::string& path)
    {
        std::ofstream(path).close();
        struct stat info {};
        return truncate(path.c_str(), 20LL << 30) == 0 && stat(path.c_str(), &info) == 0 &&
               info.st_blocks < 1024;
    }
};

enum class special { fifo, directory, link_to_zero, link_to_tty };
enum class role { notes, exclusion_list, drop_file };

// Made where the door looks for the file in that role.
bool make_special(special kind, const std::string& path)
{
    switch (kind) {
        case special::fifo:
            return mkfifo(path.c_str(), 0600) == 0;
        case special::directory:
            return mkdir(path.c_str(), 0700) == 0;
        case special::link_to_zero:
            return symlink("/dev/zero", path.c_str()) == 0;
        case special::link_to_tty:  // the door's own terminal: reading it waits for keys
            return symlink("/dev/tty", path.c_str()) == 0;
    }
    return false;
}

// Each file the door reads, made a FIFO, a directory or a link to a device: the notes give the
// missing-file screen naming them, the exclusion list counts as absent, the drop file gives
// one error line and exit 1; each at once.
TEST_F(Outside, SpecialFilesCannotBeOpened)
{
    const std::pair<special, const char*> kinds[] = {
        {special::fifo, "FIFO"},
        {special::directory, "directory"},
        {special::link_to_zero, "link to /dev/zero"},
        {special::link_to_tty, "link to /dev/tty"},
    };
    for (role file : {role::notes, role::exclusion_list, role::drop_file}) {
        for (const auto& [kind, kind_name] : kinds) {
            SCOPED_TRACE(std::string(kind_name) + " as " +
                         (file == role::notes            ? "the notes"
                          : file == role::exclusion_list ? "KESTRUNE.BAD"
                                                         : "the drop file"));
            temp_dir case_dir;
            std::string notes = case_dir.write("notes.txt", std::string(note) + "\n");
            std::string special_path =
                case_dir.home() + (file == role::notes            ? "special.txt"
                                   : file == role::exclusion_list ? "KESTRUNE.BAD"
                                                                  : "DOOR.SYS");
            ASSERT_TRUE(make_special(kind, special_path));
            std::vector<std::string> args = {"--home=" + case_dir.home(), "--log=stderr"};
            args.push_back(file == role::drop_file ? "--dropfile=" + special_path
                                                   : "--user=Ivo Sandgren");
            args.insert(args.end(), {"1", "50", "1", file == role::notes ? special_path : notes});
            ASSERT_TRUE(start(args));
            if (file == role::notes) {
                EXPECT_TRUE(pty_session_wait_for_text(
                    session, "Could not find file " + special_path, step_ms))
                    << pty_session_dump(session);
                pty_session_send(session, "\r");
                expect_exit(0);
            } else if (file == role::exclusion_list) {
                EXPECT_TRUE(pty_session_wait_for(
                    session, [&] { return note_shown(); }, step_ms))
                    << pty_session_dump(session);
                expect_exit(0);
            } else {
                expect_exit(1);
                EXPECT_EQ(session.output, "");
                EXPECT_EQ(session.errors.find(special_path), 10u) << session.errors;
                EXPECT_EQ(session.errors.find('\n'), session.errors.size() - 1) << "one line";
            }
        }
    }
}

// A notes file of 20 GB takes the door many seconds to count; a termination must not wait
// for the count.
TEST_F(Outside, SigtermWhileReadingAHugeNotesFileEndsAtOnce)
{
    std::string notes = dir.home() + "huge.txt";
    if (!make_sparse(notes))
        GTEST_SKIP() << "this file system holds no 20 GB sparse file";
    ASSERT_TRUE(start({"--home=" + dir.home(), "--user=Ivo", "1", "50", "1", notes}));
    ASSERT_TRUE(pty_session_wait_for(
        session, [&] { return read_offset(session.pid, notes) > 0; }, step_ms))
        << "the door never read the notes";
    ASSERT_EQ(waitpid(session.pid, nullptr, WNOHANG), 0) << "ended before the signal";
    EXPECT_FALSE(pty_modes_equal(pty_session_modes(session), session.before)) << "not raw";
    ASSERT_EQ(kill(session.pid, SIGTERM), 0);
    // A bound for a hang only: the door takes a few milliseconds.
    ASSERT_TRUE(pty_session_wait_exit(session, 5000)) << "the door read on after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == SIGTERM)
        << "status " << session.status;
    EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    EXPECT_EQ(session.output, "");
}

// The caller's end of what a DOOR32.SYS handle may name, and what it received.
struct handle_end {
    int door = -1;     // handed to the door
    int peer = -1;     // read after the run: nothing may have reached it
    std::string file;  // or a file that must stay empty
};

enum class handle_kind { tcp, regular_file, pipe, udp, listening, closed, out_of_range };

handle_end make_handle(handle_kind kind, const temp_dir& dir)
{
    handle_end end;
    switch (kind) {
        case handle_kind::tcp:
            loopback_pair(end.peer, end.door);
            break;
        case handle_kind::regular_file:
            end.file = dir.home() + "bbs.log";
            end.door = open(end.file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            break;
        case handle_kind::pipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
                end.peer = ends[0];
                end.door = ends[1];
            }
            break;
        }
        case handle_kind::udp: {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            end.peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            end.door = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            auto* at = reinterpret_cast<sockaddr*>(&address);
            if (bind(end.peer, at, size) != 0 || getsockname(end.peer, at, &size) != 0 ||
                connect(end.door, at, size) != 0)
                end.door = -1;
            break;
        }
        case handle_kind::listening: {
            sockaddr_in address{};
            end.door = loopback_listen(1, address);
            break;
        }
        case handle_kind::closed:
        case handle_kind::out_of_range:
            break;
    }
    return end;
}

// Only a connected stream socket gets the screen; anything else gets one line for the sysop,
// and the run goes on on standard input and output, writing nothing into what the handle names.
TEST_F(Outside, Door32HandleIsUsedOnlyWhenAConnectedStreamSocket)
{
    const std::pair<handle_kind, const char*> kinds[] = {
        {handle_kind::tcp, "connected TCP socket"},
        {handle_kind::regular_file, "regular file open for writing"},
        {handle_kind::pipe, "pipe"},
        {handle_kind::udp, "connected UDP socket"},
        {handle_kind::listening, "listening socket"},
        {handle_kind::closed, "closed"},
        {handle_kind::out_of_range, "out of range"},
    };
    std::string notes = dir.write("notes.txt", std::string(note) + "\n");
    for (const auto& [kind, kind_name] : kinds) {
        SCOPED_TRACE(kind_name);
        handle_end end = make_handle(kind, dir);
        bool passed = kind != handle_kind::closed && kind != handle_kind::out_of_range;
        ASSERT_TRUE(!passed || end.door >= 0);
        int handle = kind == handle_kind::out_of_range ? 99999999 : door_fd;
        std::string dropfile = dir.write("DOOR32.SYS", door32(handle));
        ASSERT_TRUE(start({"--dropfile=" + dropfile, "--log=stderr", "--home=" + dir.home(), "1",
                           "50", "1", notes},
                          door_env(), passed ? end.door : -1));
        std::string sent;  // what reached the peer
        auto pump_peer = [&] {
            char buffer[4096];
            ssize_t n = end.peer >= 0 ? recv(end.peer, buffer, sizeof buffer, MSG_DONTWAIT) : -1;
            if (n < 0 && errno == ENOTSOCK)
                n = read(end.peer, buffer, sizeof buffer);  // a pipe, which does not block
            if (n > 0)
                sent.append(buffer, static_cast<std::size_t>(n));
        };
        bool ended = pty_session_wait_for(
            session,
            [&] {
                pump_peer();
                return waitpid(session.pid, &session.status, WNOHANG) == session.pid;
            },
            step_ms);
        EXPECT_TRUE(ended) << pty_session_dump(session);
        if (ended)
            session.pid = -1;
        pump_peer();
        EXPECT_TRUE(exited_with(session, 0)) << "status " << session.status;
        if (kind == handle_kind::tcp) {
            EXPECT_NE(sent.find(note), std::string::npos) << testing::PrintToString(sent);
            EXPECT_EQ(session.output, "");
            EXPECT_EQ(session.errors, "");
        } else {
            EXPECT_EQ(sent, "");
            if (!end.file.empty()) {
                EXPECT_EQ(read_whole(end.file), "") << "the screen went into the file";
            }
            EXPECT_NE(session.output.find(note), std::string::npos) << "no fallback";
            std::string handle_line =
                "kestrune: the drop file's handle " + std::to_string(handle) + " is ";
            EXPECT_EQ(session.errors.find(handle_line), 0u) << session.errors;
            EXPECT_NE(session.errors.find("; using standard input and output\n"), std::string::npos)
                << session.errors;
            EXPECT_EQ(session.errors.find('\n'), session.errors.size() - 1) << "one line";
        }
        for (int fd : {end.door, end.peer}) {
            if (fd >= 0)
                close(fd);
        }
    }
}

// With a drop file the sysop's messages go to the system log, since standard error may be
// the caller's screen (one pty for all three) or a pipe the BBS relays to the caller.
TEST_F(Outside, SysopMessagesOfACallersRunGoToTheSystemLog)
{
    struct log_case {
        const char* name;
        std::vector<std::string> options;  // before the parameters
        bool errors_on_pty;
        bool in_system_log;   // otherwise on standard error
        const char* message;  // what the line holds after the drop file's path
        int status;
    };
    std::string missing = dir.home() + "node1/DOOR.SYS";
    std::string stale = dir.write("DOOR32.SYS", door32(door_fd));
    std::string notes = dir.write("notes.txt", std::string(note) + "\n");
    const log_case cases[] = {
        {"missing drop file, stderr a pipe",
         {"--dropfile=" + missing},
         false,
         true,
         ": No such file or directory",
         1},
        {"missing drop file, stderr the pty",
         {"--dropfile=" + missing},
         true,
         true,
         ": No such file or directory",
         1},
        {"stale handle",
         {"--dropfile=" + stale},
         true,
         true,
         ": the drop file's handle 5 is not open",
         0},
        {"--log=syslog",
         {"--log=syslog", "--dropfile=" + missing},
         false,
         true,
         ": No such file or directory",
         1},
        {"--log=stderr",
         {"--log=stderr", "--dropfile=" + missing},
         false,
         false,
         ": No such file or directory",
         1},
    };
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log_file = dir.home() + "syslog.txt";
        unlink(log_file.c_str());
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--home=" + dir.home(), "1", "50", "1", notes});
        ASSERT_TRUE(start(args, door_env(log_file), -1, c.errors_on_pty));
        expect_exit(c.status);
        std::string path = c.options.back().substr(c.options.back().find('=') + 1);
        std::string logged = read_whole(log_file);
        if (c.in_system_log) {
            EXPECT_EQ(session.errors, "");
            if (c.status != 0) {
                EXPECT_EQ(session.output, "") << "the caller saw the sysop's line";
            } else {
                EXPECT_EQ(session.output.find("kestrune"), std::string::npos);
            }
            std::string line = "kestrune|" + std::to_string(LOG_USER) + "|" +
                               std::to_string(LOG_ERR) + "|" + path + c.message;
            EXPECT_EQ(logged.find(line), 0u) << logged;
            EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "one line";
        } else {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(session.errors, "kestrune: " + path + c.message + "\n");
        }
    }
}

}  // namespace
