// The static door in an empty root: a directory holding only the program, a notes file, a drop
// file, /dev/null and a devpts of its own, the door chrooted into it as a sysop's copy runs on
// another distribution or in a bare container: no C library files, no locale data, no name
// service. Making the root needs root (chroot, mknod, mount); the cases are skipped otherwise.
// KESTRUNE_STATIC_BINARY names another CPU's or C library's static door, another CPU's run under
// qemu-user by binfmt_misc.
#include "tests/loopback.h"
#include "tests/pty_session.h"
#include "tests/test_files.h"
#include "tests/vterm_screen.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Generous: a foreign CPU's door runs under qemu-user, several times slower on a busy machine,
// and a passing case ends as soon as its screen is there.
constexpr int bound_ms = 60000;
constexpr int note_row = 13;
constexpr int door_fd = 5;  // the socket's number in the drop file

const char* static_binary()
{
    const char* other = std::getenv("KESTRUNE_STATIC_BINARY");
    return other != nullptr && other[0] != '\0' ? other : KESTRUNE_BINARY;
}

// Mounts made from here on are this process's own and vanish with it, whatever way it ends.
// "" when that holds, else why not.
std::string static_private_mounts()
{
    static std::string error = [] {
        if (unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return errno == EINVAL ? std::string("/ is no mount point here (a plain chroot), so "
                                                 "it cannot be made private")
                                   : std::string("making / private: ") + std::strerror(errno);
        return std::string();
    }();
    return error;
}

// The root itself; error says what could not be made.
struct empty_root {
    temp_dir dir;
    std::string error;
    bool tmpfs = false;   // the root is a tmpfs of its own
    bool devpts = false;  // its /dev/pts is mounted

    explicit empty_root(const std::string& passwd)
    {
        std::string root = dir.dir();
        // Not /tmp itself, which may be mounted noexec or nodev.
        if (mount("tmpfs", root.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            error = std::string("mounting a tmpfs: ") + std::strerror(errno);
            return;
        }
        tmpfs = true;
        std::error_code failed;
        std::filesystem::copy_file(static_binary(), root + "/kestrune", failed);
        if (failed) {
            error = std::string("copying ") + static_binary() + ": " + failed.message();
            return;
        }
        chmod((root + "/kestrune").c_str(), 0755);
        dir.write("notes.txt", "Hello ~N\n");
        dir.write("DOOR32.SYS", "2\n" + std::to_string(door_fd) +
                                    "\n38400\nHarbour Light BBS\n17\nGrimsby Talbot\nGrim\n50\n"
                                    "45\n1\n1\n");
        if (!passwd.empty()) {
            std::filesystem::create_directory(root + "/etc");
            dir.write("etc/passwd", passwd);
        }
        std::filesystem::create_directories(root + "/dev/pts");
        if (mknod((root + "/dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
            chmod((root + "/dev/null").c_str(), 0666) != 0) {
            error = std::string("mknod /dev/null: ") + std::strerror(errno);
            return;
        }
        if (mount("devpts", (root + "/dev/pts").c_str(), "devpts", MS_NOSUID | MS_NOEXEC,
                  "newinstance,ptmxmode=0666,mode=0620") != 0) {
            error = std::string("mounting a devpts: ") + std::strerror(errno);
            return;
        }
        devpts = true;
        if (symlink("pts/ptmx", (root + "/dev/ptmx").c_str()) != 0)
            error = std::string("/dev/ptmx: ") + std::strerror(errno);
    }
    ~empty_root()
    {
        if (devpts)
            umount2((dir.dir() + "/dev/pts").c_str(), MNT_DETACH);
        if (tmpfs)
            umount2(dir.dir().c_str(), MNT_DETACH);
    }
    empty_root(const empty_root&) = delete;
    empty_root& operator=(const empty_root&) = delete;

    std::string read(const std::string& name) const
    {
        std::ifstream in(dir.dir() + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// What the caller sees: the door's terminal, or a loopback socket's far end read into a
// screen of its own.
struct root_caller {
    pty_session session;
    int client = -1;
    vterm_screen socket_screen{};

    ~root_caller()
    {
        pty_session_close(session);
        if (client >= 0) {
            close(client);
            vterm_screen_close(socket_screen);
        }
    }
    const vterm_screen& screen() const { return client >= 0 ? socket_screen : session.screen; }
    void pump_socket()
    {
        pollfd fd{client, POLLIN, 0};
        char buffer[4096];
        ssize_t n = 0;
        while (client >= 0 && poll(&fd, 1, 10) > 0 && (n = read(client, buffer, sizeof buffer)) > 0)
            vterm_screen_feed(socket_screen, std::string(buffer, static_cast<std::size_t>(n)));
    }
    bool shows(const std::string& text) const
    {
        for (int row = 1; row <= 25; ++row)
            if (vterm_screen_row(screen(), row).find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string dump() const
    {
        std::string text;
        for (int row = 1; row <= 25; ++row)
            text += vterm_screen_row(screen(), row) + "\n";
        return text;
    }
};

struct root_case {
    const char* name = "";
    std::vector<std::string> args{};
    std::vector<std::string> env{};
    std::string passwd{};   // the root's /etc/passwd; empty: none
    bool socket = false;    // the caller is on the DOOR32.SYS socket, not on the terminal
    bool utf8 = false;      // the caller's terminal reads UTF-8
    std::string shown{};    // a row shows this during the run
    bool note = false;      // shown is the note: row 13 never drifts, and the run ends blank
    bool enter = false;     // the screen waits for Enter, sent once shown is there
    int status = 0;         // the door's exit status
    std::string log_has{};  // /door.log holds this
};

const std::vector<std::string> plain_env = {"TERM=ansi", "LC_ALL=C"};

TEST(StaticDoor, RunsInAnEmptyRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the empty root is made with mknod, a devpts mount and chroot";
    if (std::string error = static_private_mounts(); !error.empty())
        GTEST_SKIP() << "no mount namespace of its own for the empty root: " << error;

    const std::vector<std::string> note_args = {"1", "150", "1", "/notes.txt"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const root_case cases[] = {
        {.name = "a note on the terminal, then the closing clear",
         .args = with({"--user=Sysop"}, note_args), .env = plain_env, .shown = "Hello Sysop",
         .note = true},
        {.name = "the login name from LOGNAME", .args = note_args,
         .env = with(plain_env, {"LOGNAME=boardop", "USER=other"}), .shown = "Hello boardop",
         .note = true},
        {.name = "the login name from /etc/passwd, read without a name service",
         .args = note_args, .env = plain_env,
         .passwd = "daemon:x:1:1::/:/bin/false\nboardop:x:0:0:Board Op:/:/bin/sh\n",
         .shown = "Hello boardop", .note = true},
        {.name = "the login name from /etc/passwd, after a line holding a NUL byte",
         .args = note_args, .env = plain_env,
         .passwd = std::string("daemon:x:1:1:") + '\0' +
                   "::/:/bin/false\nboardop:x:0:0:Board Op:/:/bin/sh\n",
         .shown = "Hello boardop", .note = true},
        {.name = "a DOOR32.SYS caller on a socket",
         .args = with({"--dropfile=/DOOR32.SYS", "--log=/door.log"}, note_args),
         .env = plain_env, .socket = true, .shown = "Hello Grimsby Talbot", .note = true},
        {.name = "the missing-file screen and its line in --log=FILE",
         .args = {"--log=/door.log", "1", "150", "1", "/gone.txt"}, .env = plain_env,
         .shown = "Could not find file /gone.txt", .enter = true, .log_has = "/gone.txt"},
        {.name = "--check", .args = {"--check", "/notes.txt"}, .env = plain_env,
         .shown = "/notes.txt: 1 note counted, 0 of them empty"},
        // Without locale files the C library would take this console for code page 437, count
        // the name's two bytes as two columns and move one column too far back every frame.
        {.name = "--user=Zo\xc3\xab on a UTF-8 console with no locale files",
         .args = with({"--user=Zo\xc3\xab"}, note_args), .env = {"TERM=xterm", "LC_ALL=C.UTF-8"},
         .utf8 = true, .shown = "Hello Zo\xc3\xab", .note = true},
        // A control byte in the console's name shows its glyph, a line feed's too.
        {.name = "a line feed in LOGNAME", .args = note_args,
         .env = {"TERM=xterm", "LC_ALL=C.UTF-8", "LOGNAME=Ann\nLee"}, .utf8 = true,
         .shown = "Hello Ann\xe2\x97\x99Lee", .note = true},
    };
    for (const root_case& c : cases) {
        SCOPED_TRACE(c.name);
        empty_root root(c.passwd);
        ASSERT_EQ(root.error, "");
        root_caller caller;
        int server = -1;
        pty_launch launch;
        launch.program = "/kestrune";
        launch.root = root.dir.dir();
        launch.ptmx = launch.root + "/dev/ptmx";
        launch.args = c.args;
        launch.env = c.env;
        // qemu-user, started by binfmt_misc for another CPU's door, takes the CPU it emulates
        // from the door's own environment (QEMU_CPU=arm1176 for a Raspberry Pi Zero).
        if (const char* cpu = std::getenv("QEMU_CPU"); cpu != nullptr)
            launch.env.push_back(std::string("QEMU_CPU=") + cpu);
        launch.utf8 = c.utf8;
        if (c.socket) {
            ASSERT_TRUE(loopback_pair(caller.client, server));
            caller.socket_screen = vterm_screen_open(false);
            launch.pass_fd = server;
            launch.pass_as = door_fd;
        }
        ASSERT_TRUE(pty_session_start(caller.session, launch));
        if (server >= 0)
            close(server);  // the door's copy alone keeps the connection, so its end ends it

        std::string first_note;  // row 13 as first drawn; a drifting note changes it
        std::string drifted;     // the first row 13 that differs from it
        auto look = [&] {
            caller.pump_socket();
            std::string row = vterm_screen_row(caller.screen(), note_row);
            if (c.note && !row.empty() && first_note.empty())
                first_note = row;
            else if (c.note && !row.empty() && row != first_note && drifted.empty())
                drifted = row;
        };
        EXPECT_TRUE(pty_session_wait_for(
            caller.session, [&] { return look(), caller.shows(c.shown); }, bound_ms))
            << caller.dump() << caller.session.errors;
        if (c.enter) {
            if (c.socket)
                EXPECT_EQ(write(caller.client, "\r", 1), 1);
            else
                pty_session_send(caller.session, "\r");
        }
        EXPECT_TRUE(pty_session_wait_for(
            caller.session, [&] { return look(), pty_session_wait_exit(caller.session, 0); },
            bound_ms));
        look();
        EXPECT_TRUE(WIFEXITED(caller.session.status) &&
                    WEXITSTATUS(caller.session.status) == c.status)
            << "status " << caller.session.status;
        EXPECT_EQ(caller.session.errors, "");
        if (c.note) {
            EXPECT_NE(first_note.find(c.shown), std::string::npos) << first_note;
            EXPECT_EQ(drifted, "") << "row 13 was first \"" << first_note << "\"";
            EXPECT_EQ(caller.dump(), std::string(25, '\n')) << "no closing clear";
        }
        if (!c.log_has.empty()) {
            EXPECT_NE(root.read("door.log").find(c.log_has), std::string::npos)
                << root.read("door.log");
        }
    }
}

}  // namespace
