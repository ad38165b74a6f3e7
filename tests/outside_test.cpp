// What the real door takes from outside, where BBSes run it: the files it reads may be FIFOs,
// devices, directories or endless; the DOOR32.SYS handle may name anything; standard error may
// be the caller's screen. Each table starts the door on a pseudo-terminal and bounds its time.
#include "tests/door_binary.h"
#include "tests/emulation.h"
#include "tests/loopback.h"
#include "tests/pty_session.h"
#include "tests/stalled_share.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A refused file is seen at once; a file that holds never ends.
constexpr int step_ms = 5000 * test_time_factor;
constexpr int door_fd = 5;     // the number the door inherits a handle under
const char* const note = "A note for the caller";

// With log_socket, the door's system log lines go to a socket bound there (see syslog_shim).
std::vector<std::string> door_env(const std::string& log_socket = "")
{
    std::vector<std::string> env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};
    if (!log_socket.empty()) {
        env.push_back(std::string("LD_PRELOAD=") + KESTRUNE_SYSLOG_SHIM);
        env.push_back("KESTRUNE_TEST_SYSLOG=" + log_socket);
        // The shim is preloaded ahead of the sanitizer's runtime, which is harmless here.
        env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    }
    return env;
}

// Stands in for the log daemon: a datagram socket bound at path that the shim aims the door at.
struct log_receiver {
    int fd = -1;
    std::string path;
    explicit log_receiver(std::string at) : path(std::move(at))
    {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~log_receiver()
    {
        if (fd >= 0)
            close(fd);
        unlink(path.c_str());
    }
    log_receiver(const log_receiver&) = delete;
    log_receiver& operator=(const log_receiver&) = delete;
    // Every datagram that has arrived, in order.
    std::vector<std::string> take()
    {
        std::vector<std::string> lines;
        char buffer[8192];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) >= 0;)
            lines.emplace_back(buffer, static_cast<std::size_t>(n));
        return lines;
    }
};

// True when text starts with shape, where '9' stands for a digit, '_' for a digit or a blank
// and 'a' for a letter.
bool starts_with_shape(const std::string& text, const std::string& shape)
{
    if (text.size() < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool fits = shape[i] == '9'   ? std::isdigit(c) != 0
                    : shape[i] == '_' ? std::isdigit(c) != 0 || c == ' '
                    : shape[i] == 'a' ? std::isalpha(c) != 0
                                      : text[i] == shape[i];
        if (!fits)
            return false;
    }
    return true;
}

// What a log line says after its stamp and "kestrune[PID]: ", if line has that form: syslog's
// "<11>Mmm dd hh:mm:ss " (user facility, error), or the log file's "YYYY-MM-DD hh:mm:ss ".
std::string log_message(const std::string& line, bool from_daemon, pid_t pid)
{
    const std::string stamp = from_daemon ? "<11>aaa _9 99:99:99 " : "9999-99-99 99:99:99 ";
    std::string tag = "kestrune[" + std::to_string(pid) + "]: ";
    if (!starts_with_shape(line, stamp) || line.compare(stamp.size(), tag.size(), tag) != 0)
        return "(not a log line: " + line + ")";
    return line.substr(stamp.size() + tag.size());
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

std::string door32(const std::string& handle)
{
    return "2\n" + handle + "\n38400\nHarbour Light BBS\n17\nGrimsby Talbot\nGrim\n50\n45\n1\n1\n";
}

std::string door32(int handle)
{
    return door32(std::to_string(handle));
}

class Outside : public testing::Test {
protected:
    temp_dir dir;
    pty_session session;

    void TearDown() override { pty_session_close(session); }
    bool start(std::vector<std::string> args, std::vector<std::string> env = door_env(),
               int pass_fd = -1, bool errors_on_pty = false, bool errors_unread = false)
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
        launch.errors_unread = errors_unread;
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
    ASSERT_TRUE(pty_session_wait_exit(session, 5000 * test_time_factor))
        << "the door read on after SIGTERM";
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

enum class handle_kind { tcp, regular_file, pipe, udp, listening, closed, out_of_range, past_int };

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
        case handle_kind::past_int:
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
        {handle_kind::past_int, "past a 32-bit int"},
    };
    std::string notes = dir.write("notes.txt", std::string(note) + "\n");
    for (const auto& [kind, kind_name] : kinds) {
        SCOPED_TRACE(kind_name);
        handle_end end = make_handle(kind, dir);
        bool passed = kind == handle_kind::tcp || kind == handle_kind::regular_file ||
                      kind == handle_kind::pipe || kind == handle_kind::udp ||
                      kind == handle_kind::listening;
        ASSERT_TRUE(!passed || end.door >= 0);
        std::string handle = kind == handle_kind::out_of_range ? "99999999"
                             : kind == handle_kind::past_int   ? "2147483648"
                                                               : std::to_string(door_fd);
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
            std::string handle_line = "kestrune: the drop file's handle " + handle + " is ";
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
    if (test_door_is_other())
        GTEST_SKIP() << test_door_no_shim;
    struct log_case {
        const char* name;
        std::vector<std::string> options;  // before the parameters
        bool errors_on_pty;
        bool in_system_log;   // otherwise on standard error
        const char* message;  // what the line holds after the drop file's path
        int status;
        bool errors_unread = false;  // standard error a pipe nobody reads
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
        {"--log=stderr, a pipe nobody reads",
         {"--log=stderr", "--dropfile=" + missing},
         false,
         false,
         ": No such file or directory",
         1,
         true},
    };
    log_receiver daemon(dir.home() + "log.socket");
    ASSERT_GE(daemon.fd, 0);
    for (const log_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--home=" + dir.home(), "1", "50", "1", notes});
        ASSERT_TRUE(start(args, door_env(daemon.path), -1, c.errors_on_pty, c.errors_unread));
        pid_t pid = session.pid;
        expect_exit(c.status);
        std::string path = c.options.back().substr(c.options.back().find('=') + 1);
        std::vector<std::string> logged = daemon.take();
        if (c.in_system_log) {
            EXPECT_EQ(session.errors, "");
            if (c.status != 0) {
                EXPECT_EQ(session.output, "") << "the caller saw the sysop's line";
            } else {
                EXPECT_EQ(session.output.find("kestrune"), std::string::npos);
            }
            std::string node = c.status == 0 ? "node 1: " : "";  // a drop file read gives it
            ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
            EXPECT_EQ(log_message(logged[0], true, pid).find(node + path + c.message), 0u)
                << logged[0];
        } else {
            EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
            std::string line = "kestrune: " + path + c.message + "\n";
            EXPECT_EQ(session.errors, c.errors_unread ? "" : line);
        }
    }
}

// The line as every log shows it: cut to 4000 bytes, the mark included, where it is longer.
std::string log_cut(const std::string& line)
{
    const std::string mark = "... (cut)";
    return line.size() <= 4000 ? line : line.substr(0, 4000 - mark.size()) + mark;
}

// A word of the command line as the log shows it (one of plain printable ASCII): quoted if it
// holds a blank, a backslash before the closing quote doubled so that the quote still closes.
std::string shown_word(const std::string& word)
{
    if (word.find(' ') == std::string::npos)
        return word;
    std::size_t backslashes = word.size() - (word.find_last_not_of('\\') + 1);
    return '"' + word + std::string(backslashes, '\\') + '"';
}

// What each line of a log file says after its stamp and tag; a last line without its line end
// shows as "(not ended)".
std::vector<std::string> file_messages(const std::string& text, pid_t pid)
{
    std::vector<std::string> messages;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        messages.push_back(log_message(text.substr(start, end - start), false, pid));
    if (start < text.size())
        messages.push_back("(not ended) " + text.substr(start));
    return messages;
}

// A sensitivity whose chance no seed the door takes from the clock (its low 16 bits) wins, so a
// run with it draws no note whenever it starts; 0 if there were none.
int sensitivity_never_drawn()
{
    std::vector<int> first_draws;
    for (unsigned seed = 0; seed <= 0xFFFFu; ++seed) {
        std::srand(seed);
        first_draws.push_back(std::rand());
    }
    for (int s = 2; s <= 32767; ++s) {
        if (std::none_of(first_draws.begin(), first_draws.end(), [s](int r) { return r % s == 0; }))
            return s;
    }
    return 0;
}

// Every log a sysop can choose gets each line a run can leave (a notes file the door cannot
// read, with and without a note due; an option typed wrong; one so long that no datagram could
// hold it whole; a wrong parameter count; relative paths, which name their directory) in its
// own form, with and without a drop file, while standard error is the caller's terminal:
// nothing meant for the sysop reaches the caller, and where the caller gets a screen its bytes
// are those of the same run without the fault. A log file the door may not write (a symbolic
// link, which it never follows; a FIFO, which could hold it; one at the file-size limit, whose
// write would raise SIGXFSZ) gives its lines to the system log, and so does one on a disk with
// room for only the start of a line, which then ends that start with a line end; a start
// another door could not end is ended by the next line. With no log daemon at all the system
// log's lines go to kestrune.log in the door's home; standard error that nobody reads ends
// nothing early.
TEST_F(Outside, EveryLogGetsEachFaultOfARun)
{
    if (test_door_is_other())
        GTEST_SKIP() << test_door_no_shim;
    enum class lands { system_log, file, home_file, standard_error, nowhere };
    struct destination {
        const char* name;
        const char* option;  // "" for the default; "FILE" stands for the case's file
        const char* file;    // the log file's name in the scratch folder, or ""
        const char* why;     // the file cannot be written: why, and its lines go to the system log
        int room;            // the most bytes a file may hold (RLIMIT_FSIZE), or -1 for no bound
        lands with_dropfile;
        lands local;
        const char* left = "";    // what the file holds before the run, with no line end
        bool daemon = true;       // a log daemon listens
        bool errors_read = true;  // standard error is read; else a pipe with no reader
    };
    // The start of a line a door on a full disk wrote to an append-only file and could not end.
    const char* const begun = "2027-01-02 03:04:05 kestrune[4242]: node 2: /bbs/DOOR32.SYS: the no";
    const destination destinations[] = {
        {"default", "", "", "", -1, lands::system_log, lands::standard_error},
        {"syslog", "--log=syslog", "", "", -1, lands::system_log, lands::system_log},
        {"file", "--log=FILE", "door.log", "", -1, lands::file, lands::file},
        {"stderr", "--log=stderr", "", "", -1, lands::standard_error, lands::standard_error},
        {"symbolic link", "--log=FILE", "link.log", "it is a symbolic link", -1, lands::system_log,
         lands::system_log},
        {"FIFO", "--log=FILE", "fifo.log", "No such device or address", -1, lands::system_log,
         lands::system_log},
        {"full disk", "--log=FILE", "full.log", "the disk took only part of a line", 30,
         lands::system_log, lands::system_log},
        {"at the size limit", "--log=FILE", "limit.log", "File too large", 0, lands::system_log,
         lands::system_log},
        {"after a start left unended", "--log=FILE", "begun.log", "", -1, lands::file, lands::file,
         begun},
        {"no log daemon", "", "", "", -1, lands::home_file, lands::standard_error, "", false},
        {"stderr nobody reads", "--log=stderr", "", "", -1, lands::nowhere, lands::nowhere, "",
         true, false},
    };
    const std::string never = std::to_string(sensitivity_never_drawn());
    ASSERT_NE(never, "0");
    const std::string missing_notes = dir.home() + "gone/notes.txt";
    const std::string notes = dir.write("notes.txt", std::string(note) + "\n");
    const std::string dropfile = dir.write("DOOR32.SYS", door32(-1));
    const std::string cwd = std::filesystem::canonical(dir.path).string() + "/";
    const std::string no_file = ": No such file or directory";
    // An argument holds at most 128 KiB; shown as \x01 each, these fill 400 KB, more than a
    // Unix datagram socket queues.
    std::string long_shown = "--idle=";
    for (int i = 0; i < 100000; ++i)
        long_shown += "\\x01";
    // Latin-1 and a run of bytes that start no UTF-8 character, shown escaped and cut as any.
    std::string odd_shown = "--idle=caf\\xE9-";
    for (int i = 0; i < 2000; ++i)
        odd_shown += "\\xA0";
    enum class ends { enter, at_once, status_2 };  // after a screen and Enter, with none, exit 2
    struct fault {
        const char* name;
        std::vector<std::string> options;     // the fault's own, before the parameters
        std::vector<std::string> parameters;  // the run's
        bool relative_dropfile;               // --dropfile=DOOR32.SYS, in the door's directory
        ends end;
        std::string screen;             // what the caller's screen shows first, or ""
        std::string line;               // the sysop's line, without node and drop file
        std::vector<std::string> twin;  // parameters of the same run without the fault
    };
    const fault faults[] = {
        {"missing notes",
         {},
         {"1", "50", "1", missing_notes},
         false,
         ends::enter,
         "Could not find file",
         "the notes file " + missing_notes + no_file + "; the caller got the missing-file screen",
         {}},
        {"option error",
         {"--idle=x"},
         {"1", "50", "1", missing_notes},
         false,
         ends::status_2,
         "",
         "--idle=x: the idle limit is a whole number of seconds from 1 to 86400",
         {}},
        {"long option",
         {"--idle=" + std::string(100000, '\x01')},
         {"1", "50", "1", missing_notes},
         false,
         ends::status_2,
         "",
         long_shown + ": the idle limit is a whole number of seconds from 1 to 86400",
         {}},
        {"bytes no UTF-8",
         {"--idle=caf\xE9-" + std::string(2000, '\xA0')},
         {"1", "50", "1", missing_notes},
         false,
         ends::status_2,
         "",
         odd_shown + ": the idle limit is a whole number of seconds from 1 to 86400",
         {}},
        // The usage screen has no run without the fault: its twin logs to a pipe no caller sees.
        // The quoted word ends in a backslash, which must not take the closing quote.
        {"wrong parameter count",
         {},
         {"1", "50", "1 C:\\notes\\"},
         false,
         ends::enter,
         "Syntax: kestrune",
         "3 parameters came, 4 are wanted (STYLE DELAY SENSITIVITY NOTES); the caller got the "
         "usage screen; the command line was ",
         {"1", "50", "1 C:\\notes\\"}},
        {"missing notes, no note due",
         {},
         {"1", "50", never, missing_notes},
         false,
         ends::at_once,
         "",
         "the notes file " + missing_notes + no_file + "; no note was due this run",
         {"1", "50", never, notes}},
        {"relative paths",
         {},
         {"1", "50", "1", "gone/notes.txt"},
         true,
         ends::enter,
         "Could not find file",
         "the notes file gone/notes.txt (in " + cwd + ")" + no_file +
             "; the caller got the missing-file screen",
         {}},
    };
    std::string link_aim = dir.write("aimed-at.txt", "");
    ASSERT_EQ(symlink(link_aim.c_str(), (dir.home() + "link.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir.home() + "fifo.log").c_str(), 0600), 0);
    log_receiver daemon(dir.home() + "log.socket");
    ASSERT_GE(daemon.fd, 0);
    const std::string no_daemon = dir.home() + "no-daemon.socket";  // nothing ever binds it
    const std::string home_log = dir.home() + "kestrune.log";
    // Runs the door and ends it as f does; what the caller was sent. pid: the door's.
    auto run = [&](const fault& f, const std::vector<std::string>& args, bool errors_on_pty,
                   pid_t& pid, const destination* d = nullptr) {
        pty_launch launch;
        launch.args = args;
        launch.env = door_env(d == nullptr || d->daemon ? daemon.path : no_daemon);
        launch.cwd = dir.path.string();
        launch.errors_on_pty = errors_on_pty;
        launch.errors_unread = d != nullptr && !d->errors_read;
        launch.file_size_limit = d != nullptr ? d->room : -1;
        pty_session_close(session);
        session = pty_session{};
        if (!pty_session_start(session, launch))
            return std::string("(not started)");
        pid = session.pid;
        if (!f.screen.empty()) {
            EXPECT_TRUE(pty_session_wait_for_text(session, f.screen, step_ms))
                << pty_session_dump(session);
        }
        if (f.end == ends::enter)
            pty_session_send(session, "\r");
        expect_exit(f.end == ends::status_2 ? 2 : 0);
        return session.output;
    };
    for (const fault& f : faults) {
        for (bool with_dropfile : {true, false}) {
            std::string shown_dropfile =
                f.relative_dropfile ? "DOOR32.SYS (in " + cwd + ")" : dropfile;
            std::vector<std::string> run_options;
            if (with_dropfile)
                run_options.push_back("--dropfile=" +
                                      (f.relative_dropfile ? std::string("DOOR32.SYS") : dropfile));
            run_options.insert(run_options.end(), f.options.begin(), f.options.end());
            run_options.push_back("--home=" + dir.home());
            std::string twin_sent;
            if (!f.twin.empty()) {
                SCOPED_TRACE(std::string(f.name) + (with_dropfile ? ", drop file" : ", local") +
                             ", the twin");
                std::vector<std::string> args = {"--log=stderr"};
                args.insert(args.end(), run_options.begin(), run_options.end());
                args.insert(args.end(), f.twin.begin(), f.twin.end());
                pid_t pid = -1;
                twin_sent = run(f, args, false, pid);
                daemon.take();
            }
            for (const destination& d : destinations) {
                SCOPED_TRACE(std::string(f.name) + ", " + d.name +
                             (with_dropfile ? ", drop file" : ", local"));
                lands where = with_dropfile ? d.with_dropfile : d.local;
                std::string file = *d.file != '\0' ? dir.home() + d.file : "";
                bool unwritable = *d.why != '\0';
                if ((!unwritable || d.room >= 0) && !file.empty())
                    unlink(file.c_str());
                if (*d.left != '\0')
                    dir.write(d.file, d.left);
                unlink(home_log.c_str());
                std::vector<std::string> args;
                if (*d.option != '\0')
                    args.push_back(*d.file != '\0' ? "--log=" + file : d.option);
                args.insert(args.end(), run_options.begin(), run_options.end());
                args.insert(args.end(), f.parameters.begin(), f.parameters.end());
                pid_t pid = -1;
                bool shared = where != lands::standard_error && where != lands::nowhere;
                std::string sent = run(f, args, shared, pid, &d);
                if (f.end == ends::status_2) {
                    EXPECT_EQ(sent, "") << "the caller saw the sysop's line";
                } else {
                    EXPECT_EQ(sent.find("No such file"), std::string::npos)
                        << "the caller saw the sysop's line";
                    EXPECT_EQ(sent.find("parameters came"), std::string::npos)
                        << "the caller saw the sysop's line";
                }
                if (!f.twin.empty()) {
                    EXPECT_EQ(sent, twin_sent) << "the caller's bytes changed with the fault";
                }
                std::string line = f.line;
                if (f.line.ends_with("the command line was ")) {
                    line += test_door();
                    for (const std::string& arg : args)
                        line += " " + shown_word(arg);
                }
                // The shared logs name the node and the drop file; standard error is one node's.
                std::string prefix;
                if (with_dropfile && shared)
                    prefix = (f.end == ends::status_2 ? "" : "node 1: ") + shown_dropfile + ": ";
                line = log_cut(prefix + line);
                std::vector<std::string> logged = daemon.take();
                std::string in_file = file.empty() || unwritable ? "" : read_whole(file);
                if (where != lands::home_file) {
                    EXPECT_FALSE(std::filesystem::exists(home_log)) << read_whole(home_log);
                }
                switch (where) {
                    case lands::standard_error:
                        EXPECT_EQ(session.errors, "kestrune: " + line + "\n");
                        EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
                        break;
                    case lands::nowhere:
                        EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
                        break;
                    case lands::file: {
                        EXPECT_EQ(session.errors, "");
                        EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
                        std::string left = std::string(d.left) + (*d.left != '\0' ? "\n" : "");
                        ASSERT_EQ(in_file.compare(0, left.size(), left), 0)
                            << "glued to the start another door left: " << in_file;
                        EXPECT_EQ(file_messages(in_file.substr(left.size()), pid),
                                  std::vector<std::string>{line});
                        break;
                    }
                    case lands::home_file:
                        EXPECT_EQ(session.errors, "");
                        EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
                        EXPECT_EQ(
                            file_messages(read_whole(home_log), pid),
                            (std::vector<std::string>{
                                log_cut(prefix + "cannot reach the system log: /dev/log: No such "
                                                 "file or directory; logging here instead"),
                                line}));
                        break;
                    case lands::system_log: {
                        EXPECT_EQ(session.errors, "");
                        std::vector<std::string> expected = {line};
                        if (unwritable) {
                            expected.insert(expected.begin(),
                                            log_cut(prefix + "cannot write the log file " + file +
                                                    ": " + d.why + "; logging here instead"));
                        }
                        ASSERT_EQ(logged.size(), expected.size()) << testing::PrintToString(logged);
                        for (std::size_t i = 0; i < expected.size(); ++i)
                            EXPECT_EQ(log_message(logged[i], true, pid), expected[i]);
                        if (d.room >= 0) {
                            // What the file took is a line of its own, so the next one starts
                            // clean.
                            std::string start_only = read_whole(file);
                            EXPECT_EQ(start_only.size(), static_cast<std::size_t>(d.room));
                            if (d.room > 0) {
                                EXPECT_EQ(start_only.find('\n'), start_only.size() - 1)
                                    << start_only;
                            }
                        }
                        break;
                    }
                }
                EXPECT_EQ(read_whole(link_aim), "") << "the link was followed";
            }
        }
    }
}

// The door's own processes that the test has adopted (it is their subreaper): the look a
// stalled share left behind once the door had exited.
std::vector<pid_t> adopted_doors()
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream stat(entry.path() / "stat");
        pid_t pid = 0;
        std::string name;
        char state = 0;
        pid_t parent = 0;
        if (stat >> pid >> name >> state >> parent && parent == getpid() && name == "(kestrune)")
            found.push_back(pid);
    }
    return found;
}

// A notes file on a share whose server stops answering, on a run that draws no note (none
// due, or an excluded caller): the look at it can hold whoever makes it until the server
// answers, past any signal. The door exits within its bound of the last screen, with a line
// saying so, and what it leaves behind holds none of the caller's descriptors.
TEST_F(Outside, AStalledShareNeverHoldsARunThatDrawsNoNote)
{
    const std::string never = std::to_string(sensitivity_never_drawn());
    ASSERT_NE(never, "0");
    // The look's child, left behind on purpose, is found and counted as the test's own.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        GTEST_SKIP() << "this system cannot make the test the reaper of the door's children "
                        "(qemu-user takes no PR_SET_CHILD_SUBREAPER): "
                     << std::strerror(errno);
    std::string mountpoint = dir.home() + "share";
    ASSERT_EQ(mkdir(mountpoint.c_str(), 0755), 0);
    stalled_share share(mountpoint);
    if (!share.error.empty())
        GTEST_SKIP() << share.error;
    const std::string notes = mountpoint + "/notes.txt";
    struct stall_case {
        const char* name;
        const char* sensitivity;
        const char* excluded;  // KESTRUNE.BAD's line, or ""
    } cases[] = {
        {"no note due", never.c_str(), ""},
        {"an excluded caller", "1", "Ivo Sandgren\n"},
    };
    for (const stall_case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("KESTRUNE.BAD", c.excluded);
        auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(start(
            {"--home=" + dir.home(), "--user=Ivo Sandgren", "1", "50", c.sensitivity, notes}));
        // The door takes its bound of a second, where it waited as long as the share did. A
        // door still held is let go, so the test can end it.
        bool exited = pty_session_wait_exit(session, 5000 * test_time_factor);
        if (!exited)
            share.release();
        ASSERT_TRUE(exited) << "the share held the door";
        EXPECT_TRUE(exited_with(session, 0)) << "status " << session.status;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(5 * test_time_factor));
        EXPECT_EQ(session.errors, "kestrune: the notes file " + notes +
                                      ": did not answer within 1 s; no note was due this run\n");
        std::vector<pid_t> left = adopted_doors();
        EXPECT_FALSE(left.empty()) << "no look is held by the share";
        for (pid_t pid : left) {
            std::error_code error;
            std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
            EXPECT_EQ(std::distance(fds, std::filesystem::directory_iterator{}), 1)
                << "the look holds more than its answer's pipe";
        }
    }
    EXPECT_GE(share.holding(), 1u);
    share.release();
    // Answered at last, each look ends.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5 * test_time_factor);
    for (pid_t pid : adopted_doors()) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "look " << pid << " never ended";
    }
}

// At the console the terminal is handed back before the line for a run that drew no note, so
// the line's end returns to column 1 and the shell's prompt starts a row of its own.
TEST_F(Outside, TheConsoleHasItsTerminalBackForTheNoNoteLine)
{
    const std::string never = std::to_string(sensitivity_never_drawn());
    ASSERT_NE(never, "0");
    const std::string missing = dir.home() + "gone/notes.txt";
    ASSERT_TRUE(start({"--home=" + dir.home(), "--user=Ivo", "1", "50", never, missing}, door_env(),
                      -1, true));
    expect_exit(0);
    EXPECT_TRUE(
        session.output.ends_with("kestrune: the notes file " + missing +
                                 ": No such file or directory; no note was due this run\r\n"))
        << testing::PrintToString(session.output);
}

// Wherever --dropfile stands among the options, before the bad option or after it, the
// option's error goes to the system log and nothing reaches the caller; so does a bad --log.
// After the parameters it is a parameter: the door is at the console, and standard error has it.
TEST_F(Outside, OptionErrorsFollowADropFileNamedAmongTheOptions)
{
    if (test_door_is_other())
        GTEST_SKIP() << test_door_no_shim;
    std::string dropfile = dir.write("DOOR32.SYS", door32(-1));
    struct option_case {
        std::vector<std::string> args;
        bool in_system_log;  // otherwise on standard error, which is then not the pty
    };
    const option_case cases[] = {
        {{"--dropfile=" + dropfile, "--idle=x", "1", "50", "1", "notes.txt"}, true},
        {{"--idle=x", "--dropfile=" + dropfile, "1", "50", "1", "notes.txt"}, true},
        {{"--log=", "--dropfile=" + dropfile, "1", "50", "1", "notes.txt"}, true},
        {{"--idle=x", "1", "50", "1", "notes.txt", "--dropfile=" + dropfile}, false},
    };
    log_receiver daemon(dir.home() + "log.socket");
    ASSERT_GE(daemon.fd, 0);
    for (const option_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ASSERT_TRUE(start(c.args, door_env(daemon.path), -1, c.in_system_log));
        pid_t pid = session.pid;
        expect_exit(2);
        EXPECT_EQ(session.output, "");
        std::vector<std::string> logged = daemon.take();
        if (!c.in_system_log) {
            EXPECT_TRUE(logged.empty()) << testing::PrintToString(logged);
            EXPECT_EQ(session.errors.find("kestrune: --idle=x: "), 0u) << session.errors;
            continue;
        }
        ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
        std::string message = log_message(logged[0], true, pid);
        EXPECT_EQ(message.find(dropfile + ": --"), 0u) << message;
    }
}

// Run in a forked child as root: a private /dev whose /dev/log is a socket that never reads
// and whose queue is full, as a stalled log daemon leaves it, and doors that each log one line
// there (a missing drop file). Returns 0 when every door exited 1 within the bound, 77 when
// this machine cannot give the trial a private /dev, else 1; with why written to report.
int full_log_trial(int report)
{
    auto tell = [report](const std::string& why, int status) {
        if (write(report, why.data(), why.size()) < 0) {
            // The test then reports the status alone.
        }
        return status;
    };
    auto fail = [&tell](const std::string& why) { return tell(why, 1); };
    auto cannot = [&tell](const std::string& what) {
        return tell(what + ": " + std::strerror(errno), 77);
    };
    int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0)
        return cannot("no /dev/null");
    if (unshare(CLONE_NEWNS) != 0)
        return cannot("no private mount namespace here: unshare(CLONE_NEWNS)");
    // Without this a /dev mounted here would appear on the machine's own /dev too.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        if (errno == EINVAL)
            return tell(
                "/ is no mount point here (a plain chroot), so a /dev mounted for the "
                "trial could not be kept from the machine's own",
                77);
        return cannot("making / private");
    }
    if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755,size=64k") != 0)
        return cannot("mounting a tmpfs on /dev");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "/dev/log");
    auto* at = reinterpret_cast<sockaddr*>(&address);
    int daemon = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bind(daemon, at, sizeof address) != 0 || connect(filler, at, sizeof address) != 0)
        return fail("no socket at /dev/log");
    int queued = 0;
    while (send(filler, "<11>stalled", 11, MSG_DONTWAIT) > 0)
        ++queued;
    if (errno != EAGAIN || queued == 0)
        return fail("the log's queue never filled");

    constexpr int doors = 16;
    pid_t pids[doors];
    for (pid_t& pid : pids) {
        pid = fork();
        if (pid == 0) {
            for (int fd = 0; fd <= 2; ++fd)
                dup2(devnull, fd);
            char* argv[] = {const_cast<char*>("kestrune"),
                            const_cast<char*>("--dropfile=/nonexistent/node1/DOOR.SYS"),
                            const_cast<char*>("1"), const_cast<char*>("50"),
                            const_cast<char*>("1"), const_cast<char*>("notes.txt"), nullptr};
            char* envp[] = {const_cast<char*>("TERM=ansi"), const_cast<char*>("LC_ALL=C"),
                            nullptr};
            execve(test_door(), argv, envp);
            _exit(127);
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10 * test_time_factor);
    int held = 0;
    int wrong = 0;
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            ++held;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) {
            ++wrong;
        }
    }
    if (held > 0 || wrong > 0)
        return fail(std::to_string(held) + " of 16 doors held by the log, " +
                    std::to_string(wrong) + " ended otherwise than with status 1");
    return 0;
}

// A log daemon that stops reading must not hold a node: its line is lost, the door goes on.
TEST_F(Outside, AStalledSystemLogNeverHoldsTheDoor)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a private /dev/log needs root";
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    pid_t trial = fork();
    ASSERT_GE(trial, 0);
    if (trial == 0) {
        close(report[0]);
        _exit(full_log_trial(report[1]));
    }
    close(report[1]);
    std::string why;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        why.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(trial, &status, 0), trial);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << why;
    EXPECT_EQ(WEXITSTATUS(status), 0) << why;
}

}  // namespace

namespace {

// A BBS or a cron job may start the door with a standard descriptor closed. The door must not
// let a file of its own take the number: its signal pipe on descriptor 1 became the screen, and
// the usage screen waited out the whole idle limit writing to it. Each closed one is /dev/null
// for the run, and the usage screen ends as soon as the Enter comes, or its input ends.
TEST(ClosedAtStart, StandardDescriptorsAreHeldByDevNull)
{
    for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        int pipes[3][2];  // the door's ends: [0][0] its input, [1][1] and [2][1] its outputs
        for (auto& ends : pipes)
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(pipes[0][0], STDIN_FILENO);
            dup2(pipes[1][1], STDOUT_FILENO);
            dup2(pipes[2][1], STDERR_FILENO);
            close(closed);
            char* argv[] = {const_cast<char*>(test_door()), const_cast<char*>("0"),
                            const_cast<char*>("50"), nullptr};
            char* envp[] = {const_cast<char*>("TERM=ansi"), const_cast<char*>("LC_ALL=C"),
                            nullptr};
            execve(argv[0], argv, envp);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        close(pipes[0][0]);
        close(pipes[1][1]);
        close(pipes[2][1]);
        for (int fd : {pipes[1][0], pipes[2][0]})
            fcntl(fd, F_SETFL, O_NONBLOCK);  // read as it goes, so no pipe fills up

        // Until the child has closed it and the door has started, the number names the test's
        // pipe or nothing.
        std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(closed);
        std::error_code error;
        std::filesystem::path held;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step_ms);
        while ((held = std::filesystem::read_symlink(link, error)) != "/dev/null" &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(held, "/dev/null");

        if (closed != STDIN_FILENO && write(pipes[0][1], "\r", 1) != 1)
            ADD_FAILURE() << "the door's input is gone";
        int status = -1;
        bool ended = false;
        char sink[4096];
        while (!ended && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(5)) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            for (int fd : {pipes[1][0], pipes[2][0]}) {
                while (read(fd, sink, sizeof sink) > 0) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the door waited on after the Enter";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        for (int fd : {pipes[0][1], pipes[1][0], pipes[2][0]})
            close(fd);
    }
}

}  // namespace
