// The Windows door as a caller meets it, under wine: a stand-in Windows BBS (tests/windows/
// bbs.cpp) accepts the caller on loopback, writes DOOR32.SYS with the socket's handle and
// starts kestrune.exe with it inherited. This side plays the caller and reads the screen
// through libvterm. The Linux door's bytes over a socket are the reference for the Windows
// door's: the plug-in and the screen writer are the same code.
#include "show/show.h"
#include "tests/emulation.h"
#include "tests/loopback.h"
#include "tests/test_files.h"
#include "tests/vterm_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Generous: wine starts slowly on a loaded CI machine, and still finishes far sooner.
constexpr int bound_ms = 20000 * test_time_factor;
const std::string note = "Hi Grimsby Talbot on Stand-in BBS!";

// The door and the stand-in BBS: the build's own, unless KESTRUNE_WINDOWS_DOOR or
// KESTRUNE_WINDOWS_BBS names another, so a 64-bit door can be run under a 32-bit BBS (WWIV's
// and Synchronet's Windows builds are 32-bit) and the other way round.
std::string windows_program(const char* variable, const char* name)
{
    const char* chosen = std::getenv(variable);
    return chosen != nullptr && *chosen != '\0' ? chosen
                                                : std::string(KESTRUNE_WINDOWS_BUILD "/") + name;
}

std::string door_exe()
{
    return windows_program("KESTRUNE_WINDOWS_DOOR", "kestrune.exe");
}

// A Linux path as the Windows programs see it through wine's Z: drive.
std::string windows_path(const std::string& path)
{
    std::string converted = "Z:" + path;
    for (char& c : converted)
        if (c == '/')
            c = '\\';
    return converted;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// DOOR32.SYS as a Windows BBS writes it, with CR LF; the stand-in puts the handle for @H.
std::string door32_text(int emulation_code)
{
    return "2\r\n@H\r\n38400\r\nStand-in BBS\r\n17\r\nGrimsby Talbot\r\nGrim\r\n50\r\n45\r\n" +
           std::to_string(emulation_code) + "\r\n1\r\n";
}

class WindowsDoor : public testing::Test {
protected:
    temp_dir scratch;
    pid_t bbs = -1;       // wine running the stand-in BBS
    int bbs_out = -1;     // its standard output
    std::string told;     // what it printed
    int client = -1;      // the caller's end
    std::string bytes;    // everything the caller got
    vterm_screen screen{};
    int status = -1;      // the BBS's wait status, once it exited

    void SetUp() override { screen = vterm_screen_open(false); }
    void TearDown() override
    {
        if (client >= 0)
            close(client);
        if (bbs > 0 && status == -1) {
            kill(bbs, SIGKILL);
            waitpid(bbs, nullptr, 0);
        }
        if (bbs_out >= 0)
            close(bbs_out);
        vterm_screen_close(screen);
    }
    void reset()
    {
        TearDown();
        bbs = -1;
        bbs_out = -1;
        client = -1;
        told.clear();
        bytes.clear();
        status = -1;
        screen = vterm_screen_open(false);
    }
    std::string dropfile() const { return windows_path(scratch.dir() + "/DOOR32.SYS"); }
    // Starts the stand-in BBS with door_args for the door, and connects as its caller.
    void start(const std::vector<std::string>& door_args, bool duplicate = false,
               const std::string& door = door_exe(),
               const std::string& door32 = door32_text(1), const std::string& bbs_option = "")
    {
        scratch.write("DOOR32.IN", door32);
        std::vector<std::string> args = {"wine",
                                         windows_program("KESTRUNE_WINDOWS_BBS", "bbs.exe")};
        if (duplicate)
            args.push_back("--duplicate");
        if (!bbs_option.empty())
            args.push_back(bbs_option);
        args.push_back(windows_path(scratch.dir()));
        args.push_back(windows_path(door));
        args.insert(args.end(), door_args.begin(), door_args.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        int spawned = posix_spawnp(&bbs, "wine", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        bbs_out = out[0];
        ASSERT_EQ(spawned, 0);
        ASSERT_TRUE(read_told([&] { return told.find('\n') != std::string::npos; }, bound_ms))
            << told;
        unsigned port = 0;
        ASSERT_EQ(std::sscanf(told.c_str(), "port %u", &port), 1) << told;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        client = loopback_connect(address);
        ASSERT_GE(client, 0);
    }
    bool read_told(const std::function<bool()>& done, int timeout_ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd fd{bbs_out, POLLIN, 0};
            if (poll(&fd, 1, 50) > 0) {
                char buffer[256];
                ssize_t n = read(bbs_out, buffer, sizeof buffer);
                if (n <= 0)
                    return done();
                told.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return true;
    }
    void pump(int timeout_ms)
    {
        pollfd fd{client, POLLIN, 0};
        if (client < 0 || poll(&fd, 1, timeout_ms) <= 0)
            return;
        char buffer[4096];
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0)
            return;
        std::string got(buffer, static_cast<std::size_t>(n));
        bytes += got;
        vterm_screen_feed(screen, got);
    }
    bool wait_for(const std::function<bool()>& done, int timeout_ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pump(20);
        }
        return true;
    }
    bool exited() { return status != -1 || (waitpid(bbs, &status, WNOHANG) == bbs); }
    // Reads the caller's side until the BBS has exited and everything it sent is in.
    bool wait_exit(int timeout_ms)
    {
        bool done = wait_for([&] { return exited(); }, timeout_ms);
        for (std::size_t had = bytes.size() + 1; had != bytes.size();) {
            had = bytes.size();
            pump(50);
        }
        read_told([] { return false; }, 100);
        return done;
    }
    bool wait_for_prompt()
    {
        return wait_for([&] { return dump().find("] to continue.") != std::string::npos; },
                        bound_ms);
    }
    std::string dump() const
    {
        std::string text;
        for (int r = 1; r <= 25; ++r)
            text += vterm_screen_row(screen, r) + "\n";
        return text;
    }
    // What the caller got from the door, without the stand-in's line after it.
    std::string door_bytes() const { return bytes.substr(0, bytes.find("[bbs] ")); }
    // The door exited with code, and the BBS found its socket as it had left it: blocking,
    // and TCP_NODELAY off unless a door it terminated had no chance to put that back.
    void expect_door_exit(int code, int nodelay = 0)
    {
        EXPECT_NE(told.find("door exit " + std::to_string(code) + "\n"), std::string::npos)
            << told;
        EXPECT_NE(bytes.find("[bbs] door exit " + std::to_string(code) + ", nodelay " +
                             std::to_string(nodelay) + ", blocking yes\r\n"),
                  std::string::npos)
            << testing::PrintToString(bytes.substr(bytes.size() > 200 ? bytes.size() - 200 : 0));
    }
};

// The Linux door's bytes for the same run over a loopback socket, the reference.
std::string linux_door_bytes(const temp_dir& scratch, const std::vector<std::string>& door_args)
{
    int caller = -1;
    int door_end = -1;
    if (!loopback_pair(caller, door_end))
        return "";
    constexpr int door_fd = 5;
    std::string text = door32_text(1);
    text.replace(text.find("@H"), 2, std::to_string(door_fd));
    std::string path = scratch.write("LINUX/DOOR32.SYS", text);
    std::vector<std::string> args = {KESTRUNE_BINARY, "--dropfile=" + path, "--log=stderr"};
    args.insert(args.end(), door_args.begin(), door_args.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, door_end, door_fd);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, KESTRUNE_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(door_end);
    std::string got;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(caller, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(caller);
    if (spawned == 0)
        waitpid(pid, nullptr, 0);
    return got;
}

}  // namespace

TEST_F(WindowsDoor, EveryStyleSendsTheLinuxDoorsBytesAndClearsTheScreen)
{
    std::filesystem::create_directory(scratch.path / "LINUX");
    std::string notes = scratch.write("notes.txt", "Hi ~N on ~U!\n");
    for (int style = 1; style <= style_count; ++style) {
        SCOPED_TRACE(style);
        reset();
        std::vector<std::string> args = {std::to_string(style), "5", "1"};
        start({"--dropfile=" + dropfile(), args[0], args[1], args[2], windows_path(notes)});
        ASSERT_TRUE(wait_exit(bound_ms)) << told;
        // Fed a byte at a time, every letter of the note shows in its place on row 13 at some
        // moment (the sweeps that fade to black never show it whole), and the closing clear
        // reaches the caller before the BBS has the line back.
        vterm_screen check = vterm_screen_open(false);
        std::string seen(80, ' ');
        for (char c : door_bytes()) {
            vterm_screen_feed(check, std::string(1, c));
            for (int column = 1; column <= 80; ++column) {
                std::uint32_t shown = vterm_screen_char(check, column, 13);
                if (shown > ' ' && shown < 0x7F)
                    seen[column - 1] = static_cast<char>(shown);
            }
        }
        EXPECT_NE(seen.find(note), std::string::npos) << seen;
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(vterm_screen_row(check, r), "") << "row " << r;
        vterm_screen_close(check);
        expect_door_exit(0);
        args.push_back(notes);
        EXPECT_EQ(door_bytes(), linux_door_bytes(scratch, args));
    }
}

TEST_F(WindowsDoor, ADuplicatedHandleWorksAsTheInheritedOne)
{
    std::string notes = scratch.write("notes.txt", "Hi ~N on ~U!\n");
    start({"--dropfile=" + dropfile(), "1", "5", "1", windows_path(notes)}, true);
    EXPECT_TRUE(wait_for([&] { return vterm_screen_row(screen, 13).find(note) !=
                                      std::string::npos; },
                         bound_ms))
        << dump();
    ASSERT_TRUE(wait_exit(bound_ms)) << told;
    expect_door_exit(0);
}

TEST_F(WindowsDoor, CallerHangingUpEndsTheDoorAtOnce)
{
    std::string notes = scratch.write("notes.txt", "A long white note\n");
    for (int when : {0, 1, 2}) {
        bool at_prompt = when == 2;
        SCOPED_TRACE(when == 0   ? "mid-animation"
                     : when == 1 ? "mid-animation, after typing ahead"
                                 : "at the prompt");
        reset();
        if (at_prompt) {
            start({"--dropfile=" + dropfile(), "0", "50"});
            ASSERT_TRUE(wait_for_prompt()) << dump();
        } else if (when == 0) {
            start({"--dropfile=" + dropfile(), "1", "30000", "1", windows_path(notes)});
            ASSERT_TRUE(wait_for([&] { return dump().find("A long white note") !=
                                              std::string::npos; },
                                 bound_ms))
                << dump();
        } else {
            // Keys waiting in the socket hide a hang-up from WSAPoll under wine, for the rest of
            // that pause; the sends of the next frames meet it. A sweep's frames are 400 ms
            // apart here, its pauses 14 s in all.
            start({"--dropfile=" + dropfile(), "2", "2000", "1", windows_path(notes)});
            ASSERT_TRUE(wait_for([&] { return dump().find("A l") != std::string::npos; },
                                 bound_ms))
                << dump();
            ASSERT_EQ(write(client, "xy", 2), 2);
            wait_for([] { return false; }, 300);
        }
        close(client);
        client = -1;
        ASSERT_TRUE(wait_exit(5000 * test_time_factor)) << "the door stayed on a closed line";
        EXPECT_NE(told.find("door exit 0\n"), std::string::npos) << told;
    }
}

TEST_F(WindowsDoor, IdleLimitEndsThePrompt)
{
    start({"--dropfile=" + dropfile(), "--idle=1", "0", "50"});
    ASSERT_TRUE(wait_for_prompt()) << dump();
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_exit(bound_ms));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_GT(took, 0.5) << "left before the idle limit";
    expect_door_exit(0);
}

TEST_F(WindowsDoor, TelnetCommandsAtThePromptAreSkippedAndEnterEndsIt)
{
    start({"--dropfile=" + dropfile(), "--telnet", "0", "50"});
    ASSERT_TRUE(wait_for_prompt()) << dump();
    const char command_bytes[] = "\xff\xfd\x0d\xff\xfa\x18\x00\r\n\xff\xf0";
    ASSERT_EQ(write(client, command_bytes, sizeof command_bytes - 1),
              static_cast<ssize_t>(sizeof command_bytes - 1));
    EXPECT_FALSE(wait_for([&] { return exited(); }, 1000)) << "a telnet command ended the prompt";
    ASSERT_EQ(write(client, "\r\0", 2), 2);
    ASSERT_TRUE(wait_exit(bound_ms));
    expect_door_exit(0);
}

TEST_F(WindowsDoor, IacIsDoubledOnlyWithTelnet)
{
    std::string notes = scratch.write("notes.txt", "Caf\xff" "e\n");
    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "--telnet" : "no --telnet");
        reset();
        std::vector<std::string> args = {"--dropfile=" + dropfile(), "1", "5", "1",
                                         windows_path(notes)};
        if (telnet)
            args.insert(args.begin(), "--telnet");
        start(args);
        ASSERT_TRUE(wait_exit(bound_ms)) << told;
        expect_door_exit(0);
        std::string sent = door_bytes();
        std::size_t lone = 0;
        std::size_t pairs = 0;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (static_cast<unsigned char>(sent[i]) != 0xFF)
                continue;
            if (i + 1 < sent.size() && static_cast<unsigned char>(sent[i + 1]) == 0xFF) {
                ++pairs;
                ++i;
            } else {
                ++lone;
            }
        }
        EXPECT_GT(telnet ? pairs : lone, 0u) << testing::PrintToString(sent);
        EXPECT_EQ(telnet ? lone : pairs, 0u) << testing::PrintToString(sent);
    }
}

TEST_F(WindowsDoor, ExcludedCallerSeesNothing)
{
    scratch.write("KESTRUNE.BAD", "Somebody Else\r\ngrimsby talbot\r\n");
    std::string notes = scratch.write("notes.txt", "A note nobody may read\n");
    start({"--dropfile=" + dropfile(), "1", "5", "1", windows_path(notes)});
    ASSERT_TRUE(wait_exit(bound_ms)) << told;
    expect_door_exit(0);
    EXPECT_EQ(door_bytes(), "") << testing::PrintToString(bytes);
}

// The door's own copy in the scratch directory, so the log beside it is the test's to read.
TEST_F(WindowsDoor, MissingNotesFileIsShownAndLoggedBesideTheProgram)
{
    std::filesystem::copy_file(door_exe(),
                               scratch.path / "kestrune.exe");
    std::string missing = windows_path(scratch.dir() + "/no-such-notes.txt");
    start({"--dropfile=" + dropfile(), "1", "50", "1", missing}, false,
          scratch.dir() + "/kestrune.exe");
    ASSERT_TRUE(wait_for_prompt()) << dump();
    EXPECT_EQ(vterm_screen_row(screen, 5), "Could not find file " + missing) << dump();
    ASSERT_EQ(write(client, "\r", 1), 1);
    ASSERT_TRUE(wait_exit(bound_ms)) << told;
    expect_door_exit(0);
    std::string log = read_file(scratch.dir() + "/kestrune.log");
    EXPECT_NE(log.find(missing), std::string::npos) << log;
    EXPECT_NE(log.find("kestrune["), std::string::npos) << log;
}

TEST_F(WindowsDoor, BadDropFileSendsNothingAndIsLogged)
{
    std::string log = scratch.dir() + "/door.log";
    std::string notes = scratch.write("notes.txt", "Hi ~N\n");
    start({"--dropfile=" + dropfile(), "--log=" + windows_path(log), "1", "5", "1",
           windows_path(notes)},
          false, door_exe(), "2\r\n@H\r\n");
    ASSERT_TRUE(wait_exit(bound_ms)) << told;
    expect_door_exit(1);
    EXPECT_EQ(bytes.find("[bbs] "), 0u) << testing::PrintToString(bytes);
    EXPECT_NE(read_file(log).find("no caller's name"), std::string::npos) << read_file(log);
}

// A door the BBS terminates mid-run cannot put anything back: blocking mode is changed only
// around each send, so the BBS still finds its socket blocking. TCP_NODELAY stays on, as the
// Windows page says. The BBS's 8 s leave a slow wine time to start the door and draw.
TEST_F(WindowsDoor, ADoorTheBbsTerminatesLeavesTheSocketBlocking)
{
    std::string notes = scratch.write("notes.txt", "A long white note\n");
    start({"--dropfile=" + dropfile(), "1", "30000", "1", windows_path(notes)}, false, door_exe(),
          door32_text(1), "--kill=8000");
    ASSERT_TRUE(wait_for([&] { return dump().find("A long white note") != std::string::npos; },
                         bound_ms))
        << dump();
    ASSERT_TRUE(wait_exit(bound_ms)) << told;
    expect_door_exit(2112, 1);
}

// Standard input that nothing can wait on (under wine a Unix pipe or socket; on Windows a socket
// or a device as standard input) is read by a thread of the door's, so the usage screen's wait
// for Enter ends at the idle limit though the input stays open and silent.
TEST(WindowsDoorInput, EveryStandardInputWaitsNoLongerThanTheIdleLimit)
{
    temp_dir scratch;
    std::string dropfile = windows_path(scratch.write("DOOR32.SYS", "0\r\n-1\r\n38400\r\n"
                                                      "Stand-in BBS\r\n17\r\nGrimsby Talbot\r\n"));
    for (const char* kind : {"a Unix pipe", "a Unix socket"}) {
        SCOPED_TRACE(kind);
        int ends[2];
        if (kind[7] == 'p')
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        else
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        std::string door = door_exe();
        std::vector<std::string> args = {"wine", door, "--dropfile=" + dropfile, "--log=stderr",
                                         "--idle=2", "0", "50"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int spawned = posix_spawnp(&pid, "wine", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[0]);
        ASSERT_EQ(spawned, 0);
        // The other end stays open and silent until the door has gone or the bound is past.
        int status = -1;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
            poll(nullptr, 0, 50);
        bool gone = status != -1;
        if (!gone) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(ends[1]);
        EXPECT_TRUE(gone) << "the Enter wait outlived --idle=2 by far";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}
