// The sysop's tools and UTF-8 notes, through the real program: the notes checker's report on
// fixtures that hold one of each finding, the preview of every style on a pseudo-terminal,
// and UTF-8 notes and names shown as code page 437 glyphs, read back through libvterm.
#include "show/show.h"
#include "tests/door_binary.h"
#include "tests/emulation.h"
#include "tests/posix_floor.h"
#include "tests/pty_session.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the door under test was built with AddressSanitizer, as this test was: gcc says so
// by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool tools_under_asan = true;
#elif defined(__has_feature)
constexpr bool tools_under_asan = __has_feature(address_sanitizer);
#else
constexpr bool tools_under_asan = false;
#endif

// Generous: a loaded CI machine still finishes far sooner.
constexpr int bound_ms = 20000 * test_time_factor;

struct tool_result {
    int status;  // exit status, or -1 if the program did not exit normally
    std::string out;
    std::string err;
};

// The processor time pid has used, in clock ticks, from /proc; -1 if it cannot be read.
long long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::size_t at = line.rfind(')');  // the name before it may hold anything
    if (at == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(at + 2));  // from field 3, the state
    std::string skipped;
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    long long user = -1;
    long long system = -1;
    fields >> user >> system;  // fields 14 and 15
    return user < 0 || system < 0 ? -1 : user + system;
}

// How much processor time a tool may take (a 34 MB check takes about 4 s): more is a loop.
constexpr rlim_t tool_cpu_seconds = 60 * test_time_factor;

// Runs the program in dir with args and no terminal, and collects what it writes. A memory
// bound other than 0 caps the program's address space, in bytes. The bounds are on what it
// does, not how fast a loaded machine lets it: its processor time, and a wait that ends only
// when the program used none over bound_ms (stuck, where a slow one still works).
tool_result run_tool(const std::string& dir, const std::vector<std::string>& args,
                     rlim_t memory = 0)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {-1, "", "no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        rlimit bound{memory, memory};
        if (memory != 0 && setrlimit(RLIMIT_AS, &bound) != 0)
            _exit(127);
        rlimit cpu{tool_cpu_seconds, tool_cpu_seconds};
        if (setrlimit(RLIMIT_CPU, &cpu) != 0)
            _exit(127);
        std::vector<char*> argv{const_cast<char*>(test_door())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        char* env[] = {const_cast<char*>("LC_ALL=C"), nullptr};
        execve(test_door(), argv.data(), env);
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    tool_result result{-1, "", ""};
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_pipes = 2;
    long long ticks = cpu_ticks(pid);
    while (open_pipes > 0) {
        int ready = poll(fds, 2, bound_ms);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready < 0)
            continue;
        if (ready == 0) {
            long long now = cpu_ticks(pid);
            if (now == ticks) {
                kill(pid, SIGKILL);
                break;
            }
            ticks = now;
            continue;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || p.revents == 0)
                continue;
            char buffer[4096];
            ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
                --open_pipes;
                continue;
            }
            (p.fd == out_pipe[0] ? result.out : result.err)
                .append(buffer, static_cast<std::size_t>(n));
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A SAUCE record as ANSI editors leave it: the end-of-file byte, then 128 bytes whose number
// fields are binary.
std::string sauce_record()
{
    std::string r = std::string("\x1a") + "SAUCE00";
    r += std::string("Title").append(30, ' ') + std::string("Author").append(14, ' ') +
         std::string("Group").append(15, ' ') + "20240101";
    r += std::string("\x10\x00\x00\x00\x01\x01\x50\x00\x19\x00\x00\x00\x00\x00\x00\x00", 16);
    r += std::string("IBM VGA").append(15, '\0');
    return r;
}

// One of each finding in a file read as code page 437, and the same again for UTF-8.
const std::string cp437_fixture = std::string("\xef\xbb\xbf") + "A fine note.\n" +
                                  std::string(100, 'x') + "\n" + std::string(69, 'y') + "\n" +
                                  "\n"
                                  "Hello ~Z and ~~N\n"
                                  "Cost: 100~\n"
                                  "~C~#\n" +
                                  std::string("Before\0after\n", 13) +
                                  std::string("\0starts with NUL\n", 17) +
                                  "Bell \a and \x1b[31mred\n"
                                  "Tab\there\n"
                                  "Caf\xc3\xa9 in UTF-8\n"
                                  "Old Mac\rline end\n"
                                  "Last line without a line feed" +
                                  sauce_record();

const char cp437_report[] =
    "notes.txt:1: a UTF-8 byte-order mark starts the file: the first note shows it as three "
    "characters; save the file without it, or use --notes-charset=utf8\n"
    "notes.txt:2: a line of 100 characters is cut into 2 notes\n"
    "notes.txt:3: a line of exactly 69 characters brings an empty note after it; keep notes to "
    "68\n"
    "notes.txt:4: a blank line counts as a note and shows nothing\n"
    "notes.txt:5: \"~Z\", \"~~\" are no codes: they show as written\n"
    "notes.txt:6: a tilde ends this note: it shows as written\n"
    "notes.txt:7: with every field full, its codes make this note up to 118 characters long: "
    "the door cuts it at 69\n"
    "notes.txt:8: a NUL byte at column 7 ends this note early: the door shows only its first 6 "
    "characters\n"
    "notes.txt:9: a NUL byte starts this note: it does not count as a note, yet the draw can "
    "land on it and show an empty one\n"
    "notes.txt:10: control bytes (0x07, ESC) are never obeyed: a UTF-8 terminal shows their "
    "glyphs, a code page 437 one shows ?\n"
    "notes.txt:11: a tab shows as one blank\n"
    "notes.txt:12: bytes that read as UTF-8 (U+00E9 at column 4) show as 2 to 4 code page 437 "
    "characters each; if the file is UTF-8, use --notes-charset=utf8\n"
    "notes.txt:13: a CR alone ends a line here: the door sees no line end there and runs the "
    "lines into one\n"
    "notes.txt:14: a SAUCE record (an ANSI editor's title block, 129 bytes) ends the file: the "
    "door reads it as note text; save the file without it\n"
    "notes.txt:14: this note and any after it are never shown: the notes that start with a NUL "
    "byte take their places in the draw\n"
    "notes.txt:14: the last line has no line feed, so its last 20 characters never show; end "
    "the file with one\n"
    "notes.txt: 16 notes counted, 3 of them empty; each shows on 1 in 16 (6.25%) of the runs "
    "that show a note\n";

// Read as UTF-8: the byte-order mark is dropped, and lengths count characters, so 68 e-acute
// (136 bytes) are one note and 69 bring an empty one.
const std::string utf8_fixture =
    "\xef\xbb\xbf"
    "Z\xc3\xb6"
    "e pays 5 \xe2\x82\xac\n" +
    [] {
        std::string s;
        for (int i = 0; i < 68; ++i)
            s += "\xc3\xa9";
        return s + "\n";
    }() +
    [] {
        std::string s;
        for (int i = 0; i < 69; ++i)
            s += "\xc3\xa9";
        return s + "\n";
    }() +
    "Bad \xe9t\xc3 bytes\n"
    "Smile \xe2\x98\xba\n"
    "Never shown";

const char utf8_report[] =
    "notes.txt:1: characters code page 437 lacks (U+20AC at column 12) show as ?\n"
    "notes.txt:3: a line of exactly 69 characters brings an empty note after it; keep notes to "
    "68\n"
    "notes.txt:4: bytes that are not UTF-8 (2 sequences, the first 0xE9 at column 5) show as ?\n"
    "notes.txt:5: glyphs of control bytes (U+263A at column 7) show on a UTF-8 terminal only: a "
    "code page 437 one would act on their bytes, so it shows ?\n"
    "notes.txt:6: the last line has no line feed, so the door never shows it; end the file with "
    "one\n"
    "notes.txt: 6 notes counted, 1 of them empty; each shows on 1 in 6 (16.7%) of the runs that "
    "show a note\n";

TEST(NotesCheck, ReportsEachFindingOnItsLine)
{
    struct check_case {
        const char* name;
        std::string content;
        std::vector<std::string> options;
        int status;
        std::string report;
    } cases[] = {
        {"every finding in code page 437", cp437_fixture, {}, 1, cp437_report},
        {"every finding in UTF-8", utf8_fixture, {"--notes-charset=utf8"}, 1, utf8_report},
        {"a clean file",
         "Hello ~N!\nWelcome, ~F.\n",
         {},
         0,
         "notes.txt: 2 notes counted, 0 of them empty; each shows on 1 in 2 (50%) of the runs "
         "that show a note\n"},
        {"an empty file",
         "",
         {},
         1,
         "notes.txt: no note counted: the door never shows one\nnotes.txt: 0 notes counted\n"},
    };
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        dir.write("notes.txt", c.content);
        std::vector<std::string> args = c.options;
        args.push_back("--check");
        args.push_back("notes.txt");
        tool_result r = run_tool(dir.path.string(), args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.report);
        EXPECT_EQ(r.err, "");
    }
}

// The shipped notes pass their own check, and use only the codes that every drop file and the
// console fill (the name and its first word), so no note reads "Good to see you on ." anywhere.
TEST(NotesCheck, ExampleNotesPassAndReadWellEverywhere)
{
    const std::string examples = std::string(KESTRUNE_SOURCE_DIR) + "/examples";
    tool_result r = run_tool(examples, {"--check", "notes.txt"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("notes.txt: "), 0u) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "findings: " << r.out;
    EXPECT_EQ(r.err, "");
    std::ifstream notes(examples + "/notes.txt");
    std::string line;
    for (int number = 1; std::getline(notes, line); ++number) {
        for (std::size_t at = line.find('~'); at != std::string::npos; at = line.find('~', at + 2))
            EXPECT_TRUE(line[at + 1] == 'N' || line[at + 1] == 'F')
                << "line " << number << ": ~" << line[at + 1] << " is empty somewhere: " << line;
    }
}

TEST(NotesCheck, UnreadableFileIsOneLineAndStatusTwo)
{
    temp_dir dir;
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path / "folder");
    // Files the kernel makes as they are read look regular; some (/proc/kmsg) never end a read.
    for (const char* name :
         {"missing.txt", "fifo", "folder", "/proc/version", "/sys/kernel/uevent_seqnum"}) {
        if (test_posix_floor && name[0] == '/')
            continue;
        SCOPED_TRACE(name);
        tool_result r = run_tool(dir.path.string(), {"--check", name});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
    if (test_posix_floor)
        GTEST_SKIP() << "/proc and /sys: " << test_floor_no_kernel_fs;
}

// A path or an argument holding ESC or BEL reaches the sysop's terminal as \xNN, in the
// report's prefix and in the error lines alike.
TEST(ToolsOutput, ControlBytesInPathsAndArgumentsAreShownEscaped)
{
    struct shown_case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"a checked path",
         {"--check", "red\x1b[31m.txt"},
         0,
         "red\\x1B[31m.txt: 1 note counted, 0 of them empty; each shows on 1 in 1 (100%) of the "
         "runs that show a note\n",
         ""},
        {"a missing checked path",
         {"--check", "bell\a.txt"},
         2,
         "",
         "kestrune: bell\\x07.txt: No such file or directory\n"},
        // C1 controls too: 0x9B is CSI on an 8-bit terminal, alone or as U+009B in UTF-8.
        // Other UTF-8 shows as it is.
        {"a C1 byte in a missing path",
         {"--check", "csi\x9b" "31m.txt"},
         2,
         "",
         "kestrune: csi\\x9B31m.txt: No such file or directory\n"},
        {"a C1 code point in a missing path",
         {"--check", "csi\xc2\x9b" "31m.txt"},
         2,
         "",
         "kestrune: csi\\xC2\\x9B31m.txt: No such file or directory\n"},
        // A byte that is no part of valid UTF-8 is escaped whatever its value, so that every
        // line is UTF-8 (journald keeps any other as "[blob data]").
        {"a C1 byte inside a broken character",
         {"--check", "cut\xe2\x9b.txt"},
         2,
         "",
         "kestrune: cut\\xE2\\x9B.txt: No such file or directory\n"},
        {"Latin-1 in a missing path",
         {"--check", "caf\xe9.txt"},
         2,
         "",
         "kestrune: caf\\xE9.txt: No such file or directory\n"},
        {"letters in UTF-8",
         {"--check", "zo\xc3\xab.txt"},
         2,
         "",
         "kestrune: zo\xc3\xab.txt: No such file or directory\n"},
        {"a missing previewed path",
         {"--preview", "0", "100", "1", "bell\a.txt"},
         2,
         "",
         "kestrune: bell\\x07.txt: cannot be read as a notes file\n"},
        // Read as a run reads it: the number at the start, 12, which no style has.
        {"a previewed style",
         {"--preview", "12\x1b", "100", "1", "red\x1b[31m.txt"},
         2,
         "",
         "kestrune: the style to preview is 0 (every style in turn) or 1 to " +
             std::to_string(style_count) + ", not 12\\x1B\n"},
    };
    for (const shown_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        dir.write("red\x1b[31m.txt", "Hi\n");
        tool_result r = run_tool(dir.path.string(), c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// The checker looks at the bytes block by block, so a notes file far larger than the memory
// it may use is checked like a small one; one with more findings than that memory holds is
// refused in one line, status 2, instead of ending the program.
TEST(NotesCheck, FileLargerThanItsMemoryIsCheckedOrRefused)
{
    if (tools_under_asan)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the bound allows";
    if (test_emulated)
        GTEST_SKIP() << "the emulator's own address space falls under the bound too";
    auto repeat = [](const std::string& line, int times) {
        std::string notes;
        for (int i = 0; i < times; ++i)
            notes += line;
        return notes;
    };
    struct memory_case {
        const char* name;
        std::string content;
        int status;
        std::string out_starts;
        std::string err;
    } cases[] = {
        {"34 MB of plain notes", repeat("A plain note\n", 2'600'000), 0,
         "notes.txt: 2600000 notes counted, 0 of them empty", ""},
        {"400000 blank lines", repeat("\n", 400'000), 2, "",
         "kestrune: notes.txt: too many findings to hold in memory\n"},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        dir.write("notes.txt", c.content);
        tool_result r = run_tool(dir.path.string(), {"--check", "notes.txt"}, rlim_t{16} << 20);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.compare(0, c.out_starts.size(), c.out_starts), 0) << r.out;
        EXPECT_EQ(r.err, c.err);
    }
}

// The door on a UTF-8 console: the notes read as UTF-8 and the name typed in a UTF-8 locale
// both reach the screen as code page 437, drawn back as UTF-8.
class Utf8Console : public testing::Test {
protected:
    temp_dir dir;
    pty_session session;

    void TearDown() override { pty_session_close(session); }
    void start(std::vector<std::string> args)
    {
        pty_launch launch;
        launch.args = std::move(args);
        launch.env = {"TERM=xterm", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
        launch.cwd = dir.path.string();
        launch.utf8 = true;
        ASSERT_TRUE(pty_session_start(session, launch));
    }
    bool row_13_has(const std::string& text)
    {
        return vterm_screen_row(session.screen, 13).find(text) != std::string::npos;
    }
    // A fresh door with args: row 13 shows shown, and the door ends with nothing on stderr.
    void expect_run_shows(std::vector<std::string> args, const std::string& shown)
    {
        pty_session_close(session);
        session = pty_session{};
        start(std::move(args));
        EXPECT_TRUE(pty_session_wait_for(
            session, [&] { return row_13_has(shown); }, bound_ms))
            << pty_session_dump(session);
        EXPECT_TRUE(pty_session_wait_exit(session, bound_ms));
        EXPECT_EQ(session.errors, "");
    }
};

TEST_F(Utf8Console, NotesAndNamesShowAsCodePage437)
{
    struct utf8_case {
        const char* name;
        std::string note;   // the notes file's one line
        std::string shown;  // row 13 at the white phase
    } cases[] = {
        {"letters code page 437 has and one it lacks", "Hi ~N: caf\xc3\xa9 costs 5 \xe2\x82\xac\n",
         "Hi Zo\xc3\xab: caf\xc3\xa9 costs 5 ?"},
        // 68 two-byte characters are one note of 68 characters, not two pieces of bytes.
        {"68 characters in 136 bytes",
         [] {
             std::string s;
             for (int i = 0; i < 68; ++i)
                 s += "\xc3\xa9";
             return s + "\n";
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 68; ++i)
                 s += "\xc3\xa9";
             return s;
         }()},
    };
    for (const utf8_case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("notes.txt", c.note);
        expect_run_shows({"--notes-charset=utf8", "--charset=utf8", "--user=Zo\xc3\xab", "1",
                          "400", "1", "notes.txt"},
                         c.shown);
    }
}

// A UTF-8 KESTRUNE.BAD, read with --notes-charset=utf8, ignores the case of the letters code
// page 437 holds in both cases, as one written in code page 437 does: ZOÉ LI excludes Zoé Li.
TEST_F(Utf8Console, ExclusionListIgnoresTheCaseOfLettersBeyondAscii)
{
    dir.write("notes.txt", "A note\n");
    struct exclusion_case {
        const char* user;
        const char* list;
        bool excluded;
    } cases[] = {
        {"Zo\xc3\xa9 Li", "ZO\xc3\x89 LI\n", true},
        {"\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa5\xc3\xa6\xc3\xb1\xc3\xa7",  // äöüåæñç
         "\xc3\x84\xc3\x96\xc3\x9c\xc3\x85\xc3\x86\xc3\x91\xc3\x87\n", true},
        {"\xc3\x84\xc3\x96\xc3\x9c\xc3\x85\xc3\x86\xc3\x91\xc3\x87",  // ÄÖÜÅÆÑÇ
         "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa5\xc3\xa6\xc3\xb1\xc3\xa7\n", true},
        {"Zo\xc3\xa9 Li", "zo\xc3\xa8 li\n", false},  // è is another letter than é
    };
    for (const exclusion_case& c : cases) {
        SCOPED_TRACE(c.list);
        dir.write("KESTRUNE.BAD", c.list);
        std::vector<std::string> args = {"--notes-charset=utf8",
                                         "--charset=utf8",
                                         std::string("--user=") + c.user,
                                         "1",
                                         "50",
                                         "1",
                                         "notes.txt"};
        if (!c.excluded) {
            expect_run_shows(args, "A note");
            continue;
        }
        pty_session_close(session);
        session = pty_session{};
        start(args);
        EXPECT_TRUE(pty_session_wait_exit(session, bound_ms));
        EXPECT_EQ(session.output, "") << "an excluded caller saw the run";
        EXPECT_EQ(session.errors, "");
    }
}

// The glyphs of the bytes the door acts on, in a UTF-8 notes file, are characters like any
// other: ◙ ends no line, ♪ before the line end stays, ← ♀ ○ show as themselves (or ? on a
// code page 437 terminal, which would act on their bytes), and the findings name the file's
// own line. A no-break space in a name, whose byte carries ◙ there, still shows blank.
TEST_F(Utf8Console, GlyphsOfControlBytesAreCharacters)
{
    dir.write("notes.txt", "Left \xe2\x97\x99 right\t\xe2\x86\x90 \xe2\x99\x80 \xe2\x97\x8b "
                           "\xe2\x99\xaa ~N\n");
    tool_result r = run_tool(dir.path.string(), {"--notes-charset=utf8", "--check", "notes.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out,
              "notes.txt:1: a tab shows as one blank\n"
              "notes.txt:1: glyphs of control bytes (5 glyphs, the first U+25D9 at column 6) show "
              "on a UTF-8 terminal only: a code page 437 one would act on their bytes, so it "
              "shows ?\n"
              "notes.txt: 1 note counted, 0 of them empty; each shows on 1 in 1 (100%) of the "
              "runs that show a note\n");

    const std::string no_break_space = "A\xc2\xa0" "B";
    struct draw_case {
        const char* name;
        const char* charset;
        const char* style;  // the pulse prints the note, a sweep puts it a character at a time
        std::string user;   // the console's name
        std::string shown;
    } cases[] = {
        {"pulse, UTF-8", "--charset=utf8", "1", no_break_space,
         "Left \xe2\x97\x99 right \xe2\x86\x90 \xe2\x99\x80 \xe2\x97\x8b \xe2\x99\xaa A B"},
        {"sweep, UTF-8", "--charset=utf8", "2", no_break_space,
         "Left \xe2\x97\x99 right \xe2\x86\x90 \xe2\x99\x80 \xe2\x97\x8b \xe2\x99\xaa A B"},
        {"pulse, code page 437", "--charset=cp437", "1", no_break_space,
         "Left ? right ? ? ? ? A B"},
        // A line feed typed into --user, LOGNAME or USER ends no row either.
        {"pulse, a line feed in the console's name", "--charset=utf8", "1", "A\nB",
         "Left \xe2\x97\x99 right \xe2\x86\x90 \xe2\x99\x80 \xe2\x97\x8b \xe2\x99\xaa "
         "A\xe2\x97\x99" "B"},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_run_shows({"--notes-charset=utf8", c.charset, "--user=" + c.user, c.style, "400",
                          "1", "notes.txt"},
                         c.shown);
    }
}

// The preview on a sysop's console: every style in turn, each with its number in grey
// on row 25, and the note with ~N filled from --user seen on row 13 under each number.
TEST_F(Utf8Console, PreviewShowsEveryStyleWithItsNumber)
{
    dir.write("notes.txt", "Hello ~N\n");
    start({"--preview", "--user=Ann", "0", "100", "7", "notes.txt"});
    const std::string note = "Hello Ann";
    std::vector<int> labels;    // the style numbers seen, in order
    std::set<int> showed_note;  // styles under whose number each letter of the note was seen
    std::string seen(80, ' ');  // row 13's letters seen since the number last changed
    auto watch = [&] {
        std::string label = vterm_screen_row(session.screen, 25);
        int style = 0;
        // Fed a byte at a time, "Style 10" over "Style 9" reads "Style 1, line 1" for a moment:
        // a label counts once it is past the last one.
        if (std::sscanf(label.c_str(), "Style %d, line 1", &style) == 1 &&
            vterm_screen_color(session.screen, 1, 25) == 7 &&
            (labels.empty() || style > labels.back())) {
            labels.push_back(style);
            seen.assign(80, ' ');
        }
        for (int column = 1; column <= 80; ++column) {
            std::uint32_t c = vterm_screen_char(session.screen, column, 13);
            if (c != ' ' && c < 0x80 && vterm_screen_color(session.screen, column, 13) != 0)
                seen[static_cast<std::size_t>(column - 1)] = static_cast<char>(c);
        }
        if (!labels.empty() && seen.find(note) != std::string::npos)
            showed_note.insert(labels.back());
    };
    EXPECT_TRUE(pty_session_wait_exit(session, 60000, watch)) << pty_session_dump(session);
    std::vector<int> every_style;
    for (int style = 1; style <= style_count; ++style)
        every_style.push_back(style);
    EXPECT_EQ(labels, every_style);
    EXPECT_EQ(showed_note, std::set<int>(every_style.begin(), every_style.end()));
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << session.errors;
    EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
}

TEST_F(Utf8Console, PreviewStopsOnQ)
{
    dir.write("notes.txt", "A slow note\n");
    start({"--preview", "0", "1500", "1", "notes.txt"});
    ASSERT_TRUE(pty_session_wait_for_text(session, "Style 1, line 1", bound_ms))
        << pty_session_dump(session);
    pty_session_send(session, "q");
    EXPECT_TRUE(pty_session_wait_exit(session, bound_ms));
    EXPECT_EQ(session.output.find("Style 2"), std::string::npos) << "went on after q";
}

// Escape during a sweep whose every step lasts a second (DELAY 5000): the pause it falls in
// ends on the key, so the preview is gone long before the sweep would have been.
TEST_F(Utf8Console, PreviewStopsMidAnimation)
{
    dir.write("notes.txt", std::string(60, 'x') + "\n");
    start({"--preview", "2", "5000", "1", "notes.txt"});
    ASSERT_TRUE(pty_session_wait_for(
        session, [&] { return vterm_screen_row(session.screen, 13).find('x') != std::string::npos; },
        bound_ms))
        << pty_session_dump(session);
    pty_session_send(session, "\x1b");
    // Under the sweep's 62 s however slow the machine, so an uncut sweep cannot pass.
    EXPECT_TRUE(pty_session_wait_exit(session, std::min(bound_ms, 40000)))
        << "the sweep runs 62 s uncut";
    EXPECT_TRUE(WIFEXITED(session.status) && WEXITSTATUS(session.status) == 0) << session.errors;
    EXPECT_EQ(vterm_screen_row(session.screen, 13).find('x'), std::string::npos);
    EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
}

// The preview reads the notes a note at a time, as a run does: 34 MB of short lines are shown
// under a memory bound of 16 MB, where keeping them all ended in an uncaught bad_alloc.
TEST(Preview, FileLargerThanItsMemoryIsShownANoteAtATime)
{
    if (tools_under_asan)
        GTEST_SKIP() << "AddressSanitizer reserves more address space than the bound allows";
    if (test_emulated)
        GTEST_SKIP() << "the emulator's own address space falls under the bound too";
    temp_dir dir;
    std::string notes;
    for (int i = 0; i < 2'600'000; ++i)
        notes += "A plain note\n";
    dir.write("notes.txt", notes);
    int out_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    int keys[2];  // a keyboard that stays, typing nothing: at its end the preview would end
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(out_pipe[1], STDERR_FILENO);
        close(out_pipe[0]);
        close(out_pipe[1]);
        dup2(keys[0], STDIN_FILENO);
        rlimit bound{rlim_t{16} << 20, rlim_t{16} << 20};
        if (chdir(dir.path.c_str()) != 0 || setrlimit(RLIMIT_AS, &bound) != 0)
            _exit(127);
        const char* argv[] = {test_door(), "--preview", "1", "0", "1", "notes.txt", nullptr};
        char* env[] = {const_cast<char*>("LC_ALL=C"), nullptr};
        execve(test_door(), const_cast<char**>(argv), env);
        _exit(127);
    }
    close(out_pipe[1]);
    std::string out;
    pollfd in{out_pipe[0], POLLIN, 0};
    while (out.find("Style 1, line 2\r\n") == std::string::npos && poll(&in, 1, bound_ms) > 0) {
        char buffer[4096];
        ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    kill(pid, SIGTERM);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    close(keys[0]);
    close(keys[1]);
    EXPECT_NE(out.find("Style 1, line 2\r\n"), std::string::npos) << out;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
}

}  // namespace

namespace {

// A preview whose keyboard is gone (no terminal, its input at the end) can never be stopped by
// a key: it ends as a run's Enter prompt does at the end of its input, at once, instead of
// showing a thousand notes, 200 ms each, that only a signal could cut short.
TEST(Preview, EndsWhenItsInputEnds)
{
    enum class keyboard { dev_null, empty_file, closed_pipe, pipe_closed_later };
    const keyboard cases[] = {keyboard::dev_null, keyboard::empty_file, keyboard::closed_pipe,
                              keyboard::pipe_closed_later};
    temp_dir dir;
    std::string notes;
    for (int i = 1; i <= 1000; ++i)
        notes += "Note " + std::to_string(i) + "\n";
    dir.write("notes.txt", notes);
    std::string empty = dir.write("empty.txt", "");
    for (keyboard k : cases) {
        SCOPED_TRACE(static_cast<int>(k));
        int in = -1;
        int writer = -1;  // the keyboard's other end, while it stays
        if (k == keyboard::dev_null || k == keyboard::empty_file) {
            in = open(k == keyboard::dev_null ? "/dev/null" : empty.c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            in = ends[0];
            writer = ends[1];
            if (k == keyboard::closed_pipe) {
                close(writer);
                writer = -1;
            }
        }
        ASSERT_GE(in, 0);
        int out_pipe[2];
        ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in, STDIN_FILENO);
            dup2(out_pipe[1], STDOUT_FILENO);
            dup2(out_pipe[1], STDERR_FILENO);
            if (chdir(dir.path.c_str()) != 0)
                _exit(127);
            const char* argv[] = {test_door(), "--preview", "1", "100", "1", "notes.txt",
                                  nullptr};
            char* env[] = {const_cast<char*>("LC_ALL=C"), nullptr};
            execve(test_door(), const_cast<char**>(argv), env);
            _exit(127);
        }
        close(out_pipe[1]);
        close(in);
        std::string out;
        pollfd from{out_pipe[0], POLLIN, 0};
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        while (std::chrono::steady_clock::now() < deadline && poll(&from, 1, bound_ms) > 0) {
            char buffer[4096];
            ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<std::size_t>(n));
            if (writer >= 0 && out.find("Style 1, line 1") != std::string::npos) {
                close(writer);
                writer = -1;
            }
        }
        close(out_pipe[0]);
        if (writer >= 0)
            close(writer);
        int status = 0;
        bool ended = false;  // its output ends a moment before the door can be reaped
        while (!(ended = waitpid(pid, &status, WNOHANG) == pid) &&
               std::chrono::steady_clock::now() < deadline)
            poll(nullptr, 0, 5);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the preview went on without a keyboard";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        if (k != keyboard::pipe_closed_later) {
            EXPECT_EQ(out.find("line 2"), std::string::npos) << out;
        }
    }
}

}  // namespace
