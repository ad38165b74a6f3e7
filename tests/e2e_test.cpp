// The real program as a caller meets it: on a cooked pseudo-terminal as a sysop's shell or a
// BBS hands it over, and on a loopback socket named by a DOOR32.SYS. Screens are read through
// libvterm; every wait is bounded.
#include "show/show.h"
#include "tests/avatar_screen.h"
#include "tests/door_binary.h"
#include "tests/emulation.h"
#include "tests/loopback.h"
#include "tests/posix_floor.h"
#include "tests/pty_session.h"
#include "tests/test_files.h"
#include "tests/usage_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Generous: a loaded CI machine still finishes far sooner.
constexpr int bound_ms = 10000 * test_time_factor;

const std::vector<std::string> plain_env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};

bool exited_with(const pty_session& session, int code)
{
    return WIFEXITED(session.status) && WEXITSTATUS(session.status) == code;
}

// Starts the door on a pty in the scratch directory with the plain environment.
class Door : public testing::Test {
protected:
    temp_dir scratch;
    pty_session session;

    void TearDown() override { pty_session_close(session); }

    void start(std::vector<std::string> args, std::vector<std::string> env = plain_env,
               bool utf8 = false)
    {
        pty_launch launch;
        launch.args = std::move(args);
        launch.env = std::move(env);
        launch.cwd = scratch.dir();
        launch.utf8 = utf8;
        ASSERT_TRUE(pty_session_start(session, launch));
    }
    void expect_exit(int code)
    {
        ASSERT_TRUE(pty_session_wait_exit(session, bound_ms)) << pty_session_dump(session);
        EXPECT_TRUE(exited_with(session, code)) << "status " << session.status << "\n"
                                                << session.errors;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
    // The door waits at its prompt: it is still running and the terminal is raw (at the local
    // console its signal keys stay on).
    void expect_waiting_at_prompt()
    {
        ASSERT_TRUE(pty_session_wait_for_text(session, "] to continue.", bound_ms))
            << pty_session_dump(session);
        pty_session_wait_for(
            session, [] { return false; }, 300);
        EXPECT_GT(session.pid, 0);
        EXPECT_EQ(waitpid(session.pid, nullptr, WNOHANG), 0) << "left without Enter";
        termios now = pty_session_modes(session);
        EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
    }
    // The screen's rows from the top hold these texts.
    void expect_rows(const std::vector<std::string>& rows)
    {
        for (int row = 1; row <= static_cast<int>(rows.size()); ++row)
            EXPECT_EQ(vterm_screen_row(session.screen, row), rows[row - 1])
                << "row " << row << "\n"
                << pty_session_dump(session);
    }
    bool row_13_has(const std::string& text)
    {
        return vterm_screen_row(session.screen, note_row).find(text) != std::string::npos;
    }
    bool note_in_white(const std::string& text)
    {
        std::string row = vterm_screen_row(session.screen, note_row);
        std::size_t at = row.find(text);
        return at != std::string::npos &&
               vterm_screen_color(session.screen, static_cast<int>(at) + 1, note_row) == 15;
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
    // The screen row by row from the top; this terminal reads bytes as Latin-1, so CP437's
    // two line characters (0xC4) show as Ä.
    const std::vector<std::string> rows = {
        "",
        "Kestrune 1.2 \u00C4\u00C4 A random note for every caller",
        "",
        "Warning! The sysop installed this door incorrectly.",
        "Syntax: kestrune <STYLE> <DELAY> <SENSITIVITY> <Path to NOTES.TXT>",
        "Example: kestrune 0 50 2 /opt/kestrune/notes.txt",
        "",
        usage_style_range_line(),
        usage_style_choice_line(),
        "",
        "Press [ENTER] to continue.",
    };
    expect_rows(rows);
    pty_session_send(session, "\r");
    expect_exit(0);
    EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
    EXPECT_EQ(session.errors,
              "kestrune: 2 parameters came, 4 are wanted (STYLE DELAY SENSITIVITY "
              "NOTES); the caller got the usage screen; the command line was " +
                  std::string(test_door()) + " 0 50\n");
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
        // The whole Enter was the door's: no LF is left for the BBS to read as an empty line.
        pollfd fd{session.slave, POLLIN, 0};
        EXPECT_EQ(poll(&fd, 1, 100), 0) << "the door left part of the Enter";
    }
}

// What the caller types right after the Enter is the BBS's: it stays in the terminal.
TEST_F(Door, KeysTypedAfterTheEnterStayForTheBbs)
{
    start({"0", "50"});
    expect_waiting_at_prompt();
    pty_session_send(session, "\rabc");
    expect_exit(0);
    pollfd fd{session.slave, POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 1000), 1) << "the door took the keys after the Enter";
    char rest[16] = {};
    EXPECT_EQ(read(session.slave, rest, sizeof rest), 3);
    EXPECT_STREQ(rest, "abc");
}

TEST_F(Door, MissingNotesFileIsNamed)
{
    std::string path = scratch.dir() + "/no-such-notes.txt";
    start({"1", "50", "1", path});
    expect_waiting_at_prompt();
    const std::vector<std::string> rows = {
        "",
        "Kestrune 1.2 \u00C4\u00C4 A random note for every caller",
        "",
        "Warning! The sysop installed this door incorrectly.",
        "Could not find file " + path,
        "",
        "Press [ENTER] to continue.",
    };
    expect_rows(rows);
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

// A DOOR32.SYS for a caller of that name, on standard input and output, with ANSI.
std::string door32_for(const std::string& name)
{
    return "0\n-1\n38400\nHarbour Light BBS\n17\n" + name + "\nEm\n50\n45\n1\n1\n";
}

const std::string utf8_emile = "\xc3\x89mile Zola";  // É as C3 89
const std::string cp437_emile = "\x90mile Zola";     // É as 90

// BBSes write names in UTF-8 or in code page 437, and sysops save the list in either: each
// name is excluded by each list in any letter case, with no option (--notes-charset is for
// the notes alone), and a list naming another caller excludes neither.
TEST_F(Door, ExclusionListMatchesNamesInEitherEncoding)
{
    std::string notes = scratch.write("notes.txt", "A note\n");
    struct exclusion_case {
        const char* what;
        const std::string& name;  // DOOR32.SYS line 6
        std::string list;         // KESTRUNE.BAD
        bool excluded;
        std::vector<std::string> options;
    } cases[] = {
        {"UTF-8 name, UTF-8 list, same case", utf8_emile, "\xc3\x89mile Zola\n", true, {}},
        {"UTF-8 name, UTF-8 list, other case", utf8_emile, "\xc3\xa9mile zola\n", true, {}},
        {"UTF-8 name, CP437 list, same case", utf8_emile, "\x90mile Zola\r\n", true, {}},
        {"UTF-8 name, CP437 list, other case", utf8_emile, "\x82MILE ZOLA\n", true, {}},
        {"CP437 name, UTF-8 list, same case", cp437_emile, "\xc3\x89mile Zola\n", true, {}},
        {"CP437 name, UTF-8 list, other case", cp437_emile, "\xc3\xa9MILE ZOLA\n", true, {}},
        {"CP437 name, CP437 list, same case", cp437_emile, "\x90mile Zola\n", true, {}},
        {"CP437 name, CP437 list, other case", cp437_emile, "\x82mile zola\n", true, {}},
        {"UTF-8 name, Emilie listed", utf8_emile, "\xc3\x89milie Zola\n\x90milie Zola\n", false,
         {}},
        {"CP437 name, Emilie listed", cp437_emile, "\xc3\x89milie Zola\n\x90milie Zola\n", false,
         {}},
        {"CP437 list, UTF-8 notes", utf8_emile, "\x82mile zola\n", true,
         {"--notes-charset=utf8"}},
    };
    for (const exclusion_case& c : cases) {
        SCOPED_TRACE(c.what);
        pty_session_close(session);
        session = pty_session{};
        scratch.write("KESTRUNE.BAD", c.list);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"--log=stderr",
                                 "--dropfile=" + scratch.write("DOOR32.SYS", door32_for(c.name)),
                                 "--home=" + scratch.home(), "1", "0", "1", notes});
        start(args);
        expect_exit(0);
        if (c.excluded)
            EXPECT_EQ(session.output, "") << "an excluded caller saw the run";
        else
            EXPECT_NE(session.output.find("A note"), std::string::npos) << session.output;
        EXPECT_EQ(session.errors, "");
    }
}

// The name is drawn whole whichever way the BBS wrote it, in the pulse and in a sweep: to a
// UTF-8 caller as UTF-8, to a code page 437 caller as the byte 0x90, which is É there (this
// terminal shows a byte as the Latin-1 character of its value, U+0090).
TEST_F(Door, NameInEitherEncodingIsDrawnWhole)
{
    std::string notes = scratch.write("notes.txt", "Hi ~N!\n");
    struct draw_case {
        const char* what;
        const std::string& name;
        bool utf8;  // the caller's terminal, as --charset tells the door
        const char* style;
        std::string shown;  // row 13 at some moment
    } cases[] = {
        {"UTF-8 name, UTF-8 caller", utf8_emile, true, "1", "Hi \xc3\x89mile Zola!"},
        {"CP437 name, UTF-8 caller", cp437_emile, true, "2", "Hi \xc3\x89mile Zola!"},
        {"UTF-8 name, CP437 caller", utf8_emile, false, "2", "Hi \xc2\x90mile Zola!"},
        {"CP437 name, CP437 caller", cp437_emile, false, "1", "Hi \xc2\x90mile Zola!"},
    };
    for (const draw_case& c : cases) {
        SCOPED_TRACE(c.what);
        pty_session_close(session);
        session = pty_session{};
        start({"--log=stderr", "--dropfile=" + scratch.write("DOOR32.SYS", door32_for(c.name)),
               c.utf8 ? "--charset=utf8" : "--charset=cp437", c.style, "400", "1", notes},
              plain_env, c.utf8);
        bool seen = false;
        EXPECT_TRUE(pty_session_wait_exit(session, bound_ms, [&] {
            seen = seen || row_13_has(c.shown);
        })) << pty_session_dump(session);
        EXPECT_TRUE(seen) << pty_session_dump(session);
        EXPECT_EQ(session.errors, "");
    }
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

// Every style names the caller: each character of the expanded note is seen on row 13 in a
// visible colour at some moment (the styles that wipe to black never show it all at once).
TEST_F(Door, EveryStyleShowsTheCallersName)
{
    const std::string shown = "Hello Ann Smith, enjoy your stay!";
    std::string notes = scratch.write("notes.txt", "Hello ~n, enjoy your stay!\n");
    for (int style = 1; style <= style_count; ++style) {
        SCOPED_TRACE(style);
        pty_session_close(session);
        session = pty_session{};
        start({"--user=Ann Smith", std::to_string(style), "200", "1", notes});
        std::string seen(80, ' ');
        auto saw_note = [&] {
            for (int column = 1; column <= 80; ++column) {
                std::uint32_t c = vterm_screen_char(session.screen, column, note_row);
                if (c != ' ' && c < 0x80 &&
                    vterm_screen_color(session.screen, column, note_row) != 0)
                    seen[static_cast<std::size_t>(column - 1)] = static_cast<char>(c);
            }
            return seen.find(shown) != std::string::npos;
        };
        EXPECT_TRUE(pty_session_wait_for(session, saw_note, bound_ms)) << seen;
        EXPECT_EQ(seen.find(shown), static_cast<std::size_t>(40 - shown.size() / 2 - 1)) << seen;
        expect_exit(0);
    }
}

// The shipped example drop files, each read for real: the codes show that caller's data.
TEST_F(Door, ExampleDropFilesFillTheCodes)
{
    struct example {
        const char* file;
        const char* shown;  // the note below, expanded (and cut to 69 characters)
    } examples[] = {
        {"DOOR32.SYS", "Marguerite Okafor|Daisy||115200|00/00||Harbour Light BBS"},
        {"DOOR.SYS", "Tobias Lindqvist|Pike|Duluth, MN|38400|04/17|Ruth Abernathy|"},
        {"DORINFO1.DEF", "PRIYA RAMASWAMY||HALIFAX, NS|19200|00/00|ANSELM VOSS|THE RUSTY ANCHOR"},
        {"CHAIN.TXT", "Dmitri Sokolov|Nightjar||57600|00/00|Celeste Marchetti|Northwind Exch"},
    };
    std::string notes = scratch.write("notes.txt", "~N|~A|~Y|~B|~V|~S|~U\n");
    for (const example& e : examples) {
        SCOPED_TRACE(e.file);
        pty_session_close(session);
        session = pty_session{};
        start({std::string("--dropfile=") + KESTRUNE_SOURCE_DIR + "/examples/" + e.file, "1", "300",
               "1", notes});
        EXPECT_TRUE(pty_session_wait_for(
            session, [&] { return row_13_has(e.shown); }, bound_ms))
            << pty_session_dump(session);
        expect_exit(0);
    }
}

TEST_F(Door, SignalMidRunRestoresTheTerminal)
{
    std::string notes = scratch.write("notes.txt", "A slow note\n");
    for (int signal_number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        pty_session_close(session);
        session = pty_session{};
        start({"--user=Ivo", "1", "30000", "1", notes});  // the white phase lasts 30 s
        ASSERT_TRUE(pty_session_wait_for(
            session, [&] { return note_in_white("A slow note"); }, bound_ms))
            << pty_session_dump(session);
        EXPECT_FALSE(pty_modes_equal(pty_session_modes(session), session.before));
        kill(session.pid, signal_number);
        ASSERT_TRUE(pty_session_wait_exit(session, 5000 * test_time_factor))
            << "still in its pause";
        EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == signal_number)
            << "status " << session.status;
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
        EXPECT_TRUE(screen_blank()) << "the note stayed\n" << pty_session_dump(session);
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
    start({"--log=stderr", "--dropfile=" + scratch.dir() + "/DOOR32.SYS", "1", "50", "1",
           "notes.txt"});
    expect_exit(1);
    EXPECT_EQ(session.output, "");
    EXPECT_NE(session.errors.find("DOOR32.SYS"), std::string::npos) << session.errors;
}

enum class caller_kind { ansi, avatar, ascii };

// The caller's end of a loopback TCP connection, and the door's end handed over by number.
class SocketCaller : public testing::Test {
protected:
    static constexpr int door_fd = 5;  // the number the door inherits the socket under
    temp_dir scratch;
    pty_session session;
    int client = -1;
    int server = -1;    // kept here too, to read its options after the run
    std::string bytes;  // everything the door sent the caller
    vterm_screen screen{};
    avatar_screen avatar;
    caller_kind kind = caller_kind::ansi;

    void SetUp() override { connect_caller(); }
    void TearDown() override { close_all(); }
    // A fresh connection and door, for the next case of a table.
    void reset()
    {
        close_all();
        session = pty_session{};
        bytes.clear();
        avatar_screen_reset(avatar, 7);
        connect_caller();
    }
    void connect_caller()
    {
        ASSERT_TRUE(loopback_pair(client, server));
        screen = vterm_screen_open(false);
    }
    void close_all()
    {
        pty_session_close(session);
        vterm_screen_close(screen);
        for (int* fd : {&client, &server}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }
    std::string door32(int emulation_code)
    {
        return scratch.write("DOOR32.SYS", "2\n" + std::to_string(door_fd) +
                                               "\n38400\nHarbour Light BBS\n17\nGrimsby Talbot\n"
                                               "Grim\n50\n45\n" +
                                               std::to_string(emulation_code) + "\n1\n");
    }
    void start(int emulation_code, std::vector<std::string> args)
    {
        args.insert(args.begin(), "--dropfile=" + door32(emulation_code));
        pty_launch launch;
        launch.args = std::move(args);
        launch.env = plain_env;
        launch.cwd = scratch.dir();
        launch.pass_fd = server;
        launch.pass_as = door_fd;
        ASSERT_TRUE(pty_session_start(session, launch));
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
        if (kind == caller_kind::avatar)
            avatar_screen_feed(avatar, got);
        else
            vterm_screen_feed(screen, got);
    }
    std::string row(int r) const
    {
        return kind == caller_kind::avatar ? avatar_screen_row(avatar, r)
                                           : vterm_screen_row(screen, r);
    }
    bool wait_for(const std::function<bool()>& done, int timeout_ms)
    {
        return pty_session_wait_for(
            session,
            [&] {
                pump(20);
                return done();
            },
            timeout_ms);
    }
    bool wait_for_row(int r, const std::string& text)
    {
        return wait_for([&] { return row(r).find(text) != std::string::npos; }, bound_ms);
    }
    bool wait_for_prompt()
    {
        return wait_for([&] { return dump().find("] to continue.") != std::string::npos; },
                        bound_ms);
    }
    bool note_in_white(const std::string& text)
    {
        std::size_t at = row(note_row).find(text);
        return at != std::string::npos &&
               vterm_screen_color(screen, static_cast<int>(at) + 1, note_row) == 15;
    }
    bool blank() const { return dump() == std::string(25, '\n'); }
    // Reads the caller's side until the door has exited and everything it sent is in.
    bool wait_exit(int timeout_ms)
    {
        bool exited = wait_for([&] { return pty_session_wait_exit(session, 0); }, timeout_ms);
        for (std::size_t had = bytes.size() + 1; had != bytes.size();) {
            had = bytes.size();
            pump(50);
        }
        return exited;
    }
    std::string dump() const
    {
        std::string text;
        for (int r = 1; r <= 25; ++r)
            text += row(r) + "\n";
        return text;
    }
    // The door touched nothing on its standard input and output, and took its time back.
    void expect_stdio_untouched()
    {
        EXPECT_EQ(session.output, "");
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
    }
};

TEST_F(SocketCaller, WholeRunInEachEmulation)
{
    struct row_case {
        int emulation_code;  // DOOR32.SYS line 10
        caller_kind kind;
        int note_row;  // ASCII callers get the plain line, on row 11
    };
    const row_case cases[] = {
        {1, caller_kind::ansi, note_row},
        {2, caller_kind::avatar, note_row},
        {0, caller_kind::ascii, 11},
    };
    std::string notes = scratch.write("notes.txt", "Hi ~N on ~U!\n");
    const std::string note = "Hi Grimsby Talbot on Harbour Light BBS!";
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.emulation_code);
        reset();
        kind = c.kind;
        start(c.emulation_code, {"1", "50", "1", notes});
        if (c.kind == caller_kind::ascii) {
            EXPECT_TRUE(wait_for([&] { return bytes.find(note) != std::string::npos; }, bound_ms))
                << testing::PrintToString(bytes);
        } else {
            EXPECT_TRUE(wait_for_row(c.note_row, note)) << dump();
        }
        ASSERT_TRUE(wait_exit(bound_ms));
        EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
        if (c.kind == caller_kind::ascii) {
            EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << testing::PrintToString(bytes);
            EXPECT_NE(bytes.find('\f', bytes.find(note)), std::string::npos) << "no final clear";
        } else {
            EXPECT_TRUE(blank()) << dump();
        }
        expect_stdio_untouched();
        int nodelay = -1;
        socklen_t size = sizeof nodelay;
        ASSERT_EQ(getsockopt(server, IPPROTO_TCP, TCP_NODELAY, &nodelay, &size), 0);
        EXPECT_EQ(nodelay, 0) << "the BBS gets its socket back as it was";
    }
}

TEST_F(SocketCaller, TelnetDoublesIacInTheNote)
{
    std::string notes = scratch.write("notes.txt",
                                      "Caf\xff"
                                      "e\n");
    start(1, {"--telnet", "1", "50", "1", notes});
    ASSERT_TRUE(wait_exit(bound_ms));
    EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != 0xFF)
            continue;
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(static_cast<unsigned char>(bytes[i + 1]), 0xFF) << "a lone IAC at " << i;
        ++pairs;
        ++i;
    }
    EXPECT_GT(pairs, 0u) << testing::PrintToString(bytes);
}

TEST_F(SocketCaller, TelnetCommandsAtThePromptAreSkipped)
{
    start(1, {"--telnet", "0", "50"});
    ASSERT_TRUE(wait_for_prompt()) << dump();
    // IAC DO with option 13 and a subnegotiation holding CR LF: neither is the caller's Enter.
    const char command_bytes[] = "\xff\xfd\x0d\xff\xfa\x18\x00\r\n\xff\xf0";
    const std::string commands(command_bytes, sizeof command_bytes - 1);
    ASSERT_EQ(write(client, commands.data(), commands.size()),
              static_cast<ssize_t>(commands.size()));
    EXPECT_FALSE(wait_for([&] { return pty_session_wait_exit(session, 0); }, 500))
        << "a telnet command ended the prompt";
    ASSERT_EQ(write(client, "\r\0", 2), 2);
    ASSERT_TRUE(wait_exit(bound_ms));
    EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
    expect_stdio_untouched();
}

// A caller who hangs up ends the door at once, at the prompt or in a pause of the animation.
// One who only shuts the sending side, still reading, is gone as well: nothing more is sent.
TEST_F(SocketCaller, CallerHangingUpEndsTheDoorAtOnce)
{
    std::string notes = scratch.write("notes.txt", "A long white note\n");
    struct hang_up_case {
        const char* name;
        bool at_prompt;
        bool half;  // shutdown(SHUT_WR) instead of close: the caller reads on
    };
    const hang_up_case cases[] = {
        {"mid-animation", false, false},
        {"at the prompt", true, false},
        {"mid-animation, sending side shut", false, true},
    };
    for (const hang_up_case& c : cases) {
        bool at_prompt = c.at_prompt;
        SCOPED_TRACE(c.name);
        reset();
        if (at_prompt) {
            start(1, {"0", "50"});
            ASSERT_TRUE(wait_for_prompt()) << dump();
        } else {
            start(1, {"1", "30000", "1", notes});  // the white phase lasts 30 s
            ASSERT_TRUE(wait_for([&] { return note_in_white("A long white note"); }, bound_ms))
                << dump();
        }
        std::size_t sent_before = bytes.size();
        if (c.half) {
            shutdown(client, SHUT_WR);
        } else {
            close(client);
            client = -1;
        }
        ASSERT_TRUE(wait_exit(5000 * test_time_factor)) << "the door stayed on a closed connection";
        if (c.half) {
            EXPECT_EQ(bytes.substr(sent_before), "") << "sent after the hang-up";
        }
        EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
        EXPECT_EQ(session.errors, "");
        expect_stdio_untouched();
    }
}

TEST_F(SocketCaller, HangUpSignalEndsThePrompt)
{
    start(1, {"0", "50"});
    ASSERT_TRUE(wait_for_prompt()) << dump();
    kill(session.pid, SIGHUP);
    ASSERT_TRUE(wait_exit(5000 * test_time_factor));
    EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == SIGHUP)
        << session.status;
    expect_stdio_untouched();
}

TEST_F(SocketCaller, IdleLimitEndsThePrompt)
{
    start(1, {"--idle=1", "0", "50"});
    ASSERT_TRUE(wait_for_prompt()) << dump();
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_exit(bound_ms));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
    EXPECT_GT(took, 0.5) << "left before the idle limit";
    expect_stdio_untouched();
}

TEST_F(Door, DoorSysOnACookedTerminal)
{
    std::ifstream sample(std::string(KESTRUNE_SOURCE_DIR) + "/examples/DOOR.SYS", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    std::string dropfile = scratch.write("DOOR.SYS", text);
    std::string notes = scratch.write("notes.txt", "~N from ~Y\n");
    start({"--dropfile=" + dropfile, "1", "400", "1", notes});
    ASSERT_TRUE(pty_session_wait_for(
        session, [&] { return row_13_has("Tobias Lindqvist from Duluth, MN"); }, bound_ms))
        << pty_session_dump(session);
    EXPECT_FALSE(pty_modes_equal(pty_session_modes(session), session.before)) << "not raw";
    expect_exit(0);
    EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
}

// A caller whose connection stays open but who reads nothing: a small receive buffer, full,
// and the door's output stuck in its socket. --idle bounds the whole run, not each
// pause's drain, so the door gives up well before the run's 14 s of pauses are over.
TEST_F(SocketCaller, StalledCallerIsLostAfterTheIdleLimit)
{
    if (test_posix_floor)
        GTEST_SKIP() << test_floor_no_unsent;
    close_all();
    sockaddr_in address{};
    int listener = loopback_listen(1, address);
    ASSERT_GE(listener, 0);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 256;  // the kernel's floor is a little over 2 KiB
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(server, 0);
    screen = vterm_screen_open(false);

    // 68 characters: style 5 takes 14 s of pauses over it.
    std::string notes = scratch.write(
        "notes.txt", "The quick brown fox jumps over the lazy dog and keeps on running far\n");
    // The client froze before the door began: what the BBS sent last still fills its buffer.
    const std::string menu(4096, '.');
    ASSERT_EQ(send(server, menu.data(), menu.size(), MSG_DONTWAIT),
              static_cast<ssize_t>(menu.size()));
    auto begin = std::chrono::steady_clock::now();
    start(1, {"--idle=2", "5", "1000", "1", notes});
    // Never read: wait for the exit only.
    bool exited = pty_session_wait_for(
        session, [&] { return pty_session_wait_exit(session, 0); }, bound_ms);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_TRUE(exited) << "the door kept sending to a caller who reads nothing";
    EXPECT_TRUE(exited_with(session, 0)) << session.status << session.errors;
    EXPECT_GT(took, 1.5) << "gave up before the idle limit";
    EXPECT_LT(took, 7.0);
    expect_stdio_untouched();
}

// A caller whose terminal stops taking output in the middle of a frame (a frozen client; the
// BBS's relay blocked): the terminal's queue is full but for a little room, and the screen
// naming a long missing path is far bigger than that room. A write that waits for all of it has
// no bound; --idle ends the door instead.
TEST_F(Door, CallerWhoStopsReadingMidFrameIsLostAfterTheIdleLimit)
{
    std::string path = scratch.dir();
    while (path.size() < 3800)  // a path may be 4095 bytes long
        path += "/" + std::string(200, 'd');
    path += "/notes.txt";
    pty_launch launch;
    launch.args = {"--idle=2", "1", "50", "1", path};
    launch.env = plain_env;
    launch.cwd = scratch.dir();
    launch.output_full = true;
    ASSERT_TRUE(pty_session_start(session, launch));
    // Some room, far less than the screen needs; then nothing more is read.
    char room[100];
    ASSERT_GT(read(session.master, room, sizeof room), 0);
    auto begin = std::chrono::steady_clock::now();
    auto deadline = begin + std::chrono::milliseconds(bound_ms);
    while (waitpid(session.pid, &session.status, WNOHANG) != session.pid) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the door waits in its write";
        usleep(20000);
    }
    session.pid = -1;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_TRUE(exited_with(session, 0)) << "status " << session.status;
    EXPECT_GT(took, 1.5) << "gave up before the idle limit";
    EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before));
}

// Signals, sent or typed, at the moments a door meets them: its Enter prompt (the usage screen,
// which waits as long as the test needs), a long count (a 20 GB notes file of holes) and the
// sysop's preview of a sweep that lasts a minute, which ends on its own key q. Started
// as a shell's job, the door can be stopped; started as a session leader, as a BBS starts it,
// the kernel drops its stops. Whatever comes, the terminal is raw while the door runs, as it
// was found while it is stopped, and as it was found after the exit; a run a signal ends leaves
// a clear screen.
enum class signal_moment { at_prompt, in_count, in_preview };
enum class signal_act {
    send,       // kill the door with the step's signal
    type,       // the step's keys on the terminal
    stopped,    // the door stops, with the terminal as it was found
    running,    // a moment later the door still runs, raw, and not stopped
};
struct signal_step {
    signal_act act;
    int signal_number = 0;
    const char* keys = "";
};
struct signal_case {
    const char* name;
    signal_moment when;
    bool as_job;    // a shell's job; else a session leader
    bool caller;    // a caller's run through a DOOR.SYS on the terminal; else the local console
    std::vector<signal_step> steps;
    int ends_by;    // the signal the door dies of; 0: it goes on and an Enter ends it
};

class Signals : public Door {
protected:
    std::string huge_notes;  // the count's file, once made

    bool make_huge_notes()
    {
        huge_notes = scratch.dir() + "/huge.txt";
        std::ofstream(huge_notes).close();
        struct stat info {};
        return truncate(huge_notes.c_str(), 20LL << 30) == 0 &&
               stat(huge_notes.c_str(), &info) == 0 && info.st_blocks < 1024;
    }
    pid_t door_pid() const { return session.job_door > 0 ? session.job_door : session.pid; }
    bool door_holds(const std::string& path) const
    {
        std::string fds = "/proc/" + std::to_string(door_pid()) + "/fd/";
        for (int fd = 3; fd < 16; ++fd) {
            char target[4096];
            ssize_t n = readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
                return true;
        }
        return false;
    }
    void run_step(const signal_step& step)
    {
        switch (step.act) {
            case signal_act::send:
                ASSERT_EQ(kill(door_pid(), step.signal_number), 0);
                break;
            case signal_act::type:
                pty_session_send(session, step.keys);
                break;
            case signal_act::stopped:
                ASSERT_TRUE(pty_session_wait_for(
                    session, [&] { return pty_session_door_state(session) == 'T'; }, bound_ms))
                    << "the door did not stop";
                EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before))
                    << "stopped with the terminal raw";
                break;
            case signal_act::running:
                ASSERT_TRUE(pty_session_wait_for(
                    session, [&] { return pty_session_raw(session); }, bound_ms))
                    << "running cooked";
                pty_session_wait_for(
                    session, [] { return false; }, 300);
                EXPECT_NE(pty_session_door_state(session), 'T') << "stopped";
                EXPECT_EQ(waitpid(session.pid, nullptr, WNOHANG), 0) << "ended";
                EXPECT_TRUE(pty_session_raw(session));
                break;
        }
    }
};

TEST_F(Signals, EachMomentEndsWithTheTerminalAsItWasFound)
{
    using a = signal_act;
    const signal_case cases[] = {
        // A SIGCONT with no stop before it, and after a stop the kernel dropped.
        {"ContinueWithNoStop", signal_moment::at_prompt, false, false,
         {{a::send, SIGCONT}, {a::running}}, 0},
        {"DroppedStopThenContinue", signal_moment::at_prompt, false, false,
         {{a::send, SIGTSTP}, {a::running}, {a::send, SIGCONT}, {a::running}}, 0},
        {"StopThenContinue", signal_moment::at_prompt, true, false,
         {{a::send, SIGTSTP}, {a::stopped}, {a::send, SIGCONT}, {a::running}}, 0},
        // A stopped door acts on SIGTERM once continued.
        {"TerminateWhileStopped", signal_moment::at_prompt, true, false,
         {{a::send, SIGTSTP}, {a::stopped}, {a::send, SIGTERM}, {a::stopped},
          {a::send, SIGCONT}}, SIGTERM},
        // A stop during a count is made at once, not at the next wait.
        {"StopDuringACount", signal_moment::in_count, true, false,
         {{a::send, SIGTSTP}, {a::stopped}, {a::send, SIGCONT}, {a::running},
          {a::send, SIGTERM}}, SIGTERM},
        // The local console's keys, as in any terminal program.
        {"CtrlC", signal_moment::at_prompt, false, false, {{a::type, 0, "\x03"}}, SIGINT},
        {"CtrlBackslash", signal_moment::at_prompt, false, false, {{a::type, 0, "\x1c"}}, SIGQUIT},
        {"CtrlZ", signal_moment::at_prompt, true, false,
         {{a::type, 0, "\x1a"}, {a::stopped}, {a::send, SIGCONT}, {a::running}}, 0},
        // A caller's keys raise nothing.
        {"CallersKeys", signal_moment::at_prompt, true, true,
         {{a::type, 0, "\x03\x1c\x1a"}, {a::running}}, 0},
        // The preview keeps Ctrl-C as its own key to stop; the console's other two act as ever.
        {"PreviewCtrlC", signal_moment::in_preview, false, false, {{a::type, 0, "\x03"}}, 0},
        {"PreviewCtrlBackslash", signal_moment::in_preview, false, false,
         {{a::type, 0, "\x1c"}}, SIGQUIT},
        {"PreviewCtrlZ", signal_moment::in_preview, true, false,
         {{a::type, 0, "\x1a"}, {a::stopped}, {a::send, SIGCONT}, {a::running}}, 0},
    };
    rlimit no_core{0, 0};  // SIGQUIT's default action would leave a core file
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &no_core), 0);
    std::string dropfile;
    {
        std::ifstream sample(std::string(KESTRUNE_SOURCE_DIR) + "/examples/DOOR.SYS",
                             std::ios::binary);
        dropfile = scratch.write("DOOR.SYS", std::string(std::istreambuf_iterator<char>(sample),
                                                         std::istreambuf_iterator<char>()));
    }
    bool huge = make_huge_notes();
    std::string sweep_notes = scratch.write("sweep.txt", std::string(60, 'x') + "\n");
    for (const signal_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.when == signal_moment::in_count && !huge)
            continue;  // said at the end, once every other row has run
        pty_session_close(session);
        session = pty_session{};
        pty_launch launch;
        launch.args = {"--log=stderr"};
        if (c.caller)
            launch.args.push_back("--dropfile=" + dropfile);
        if (c.when == signal_moment::at_prompt) {
            launch.args.insert(launch.args.end(), {"0", "50"});
        } else if (c.when == signal_moment::in_preview) {
            launch.args.insert(launch.args.end(), {"--preview", "2", "5000", "1", sweep_notes});
        } else {
            launch.args.insert(launch.args.end(), {"--user=Ivo", "1", "50", "1", huge_notes});
        }
        launch.env = plain_env;
        launch.cwd = scratch.dir();
        launch.as_job = c.as_job;
        ASSERT_TRUE(pty_session_start(session, launch));
        if (c.when == signal_moment::at_prompt) {
            ASSERT_TRUE(pty_session_wait_for_text(session, "] to continue.", bound_ms))
                << pty_session_dump(session);
        } else if (c.when == signal_moment::in_preview) {
            ASSERT_TRUE(pty_session_wait_for_text(session, "Style 2, line 1", bound_ms))
                << pty_session_dump(session);
        } else {
            ASSERT_TRUE(pty_session_wait_for(
                session, [&] { return door_holds(huge_notes); }, bound_ms))
                << "the door never read the notes";
        }
        ASSERT_TRUE(pty_session_wait_for(
            session, [&] { return pty_session_raw(session); }, bound_ms));
        for (const signal_step& step : c.steps)
            run_step(step);
        if (c.ends_by == 0)
            pty_session_send(session, c.when == signal_moment::in_preview ? "q" : "\r");
        ASSERT_TRUE(pty_session_wait_exit(session, bound_ms)) << pty_session_dump(session);
        if (c.ends_by == 0) {
            EXPECT_TRUE(exited_with(session, 0)) << "status " << session.status;
        } else if (c.as_job) {
            EXPECT_TRUE(exited_with(session, 128 + c.ends_by)) << "status " << session.status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(session.status) && WTERMSIG(session.status) == c.ends_by)
                << "status " << session.status;
        }
        EXPECT_TRUE(pty_modes_equal(pty_session_modes(session), session.before))
            << "the terminal was left changed";
        EXPECT_TRUE(screen_blank()) << pty_session_dump(session);
        EXPECT_EQ(vterm_screen_color(session.screen, 1, 1), 7) << "colours not reset";
    }
    if (!huge)
        GTEST_SKIP() << "this file system holds no 20 GB sparse file: the count's rows did not run";
}

// A relay like WWIV's: it reads the door's terminal until the door has exited, then stops and
// drops whatever it has not read. It looks every 5 ms and not at once when bytes come, so what
// it gets depends on how long the door stays after its last write, not on when either is
// scheduled: a door that exits at once loses the clear in most runs, one that stays a little
// in almost none. A rare miss on a busy machine is tolerated.
TEST_F(Door, ClosingClearReachesARelayThatStopsAtTheExit)
{
    constexpr int runs = 40;
    int cleared = 0;
    for (int run = 0; run < runs; ++run) {
        pty_session_close(session);
        session = pty_session{};
        start({"--user=Ivo Sandgren", "0", "50"});
        std::string seen;
        bool sent_enter = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
        for (;;) {
            poll(nullptr, 0, 5);
            if (waitpid(session.pid, &session.status, WNOHANG) == session.pid) {
                session.pid = -1;
                break;
            }
            pollfd fd{session.master, POLLIN, 0};
            char buffer[4096];
            if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
                ssize_t n = read(session.master, buffer, sizeof buffer);
                if (n > 0)
                    seen.append(buffer, static_cast<std::size_t>(n));
            }
            if (!sent_enter && seen.find("to continue.") != std::string::npos) {
                pty_session_send(session, "\r");
                sent_enter = true;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "run " << run;
        }
        ASSERT_TRUE(sent_enter) << testing::PrintToString(seen);
        EXPECT_TRUE(exited_with(session, 0)) << session.status;
        if (seen.find("\x1b[2J", seen.find("to continue.")) != std::string::npos)
            ++cleared;
    }
    EXPECT_GE(cleared, runs - 2);
}

// Everything a door run with args sends to a pipe (a plain-text run); "" if it failed.
std::string door_output(const char* door, const std::vector<std::string>& args)
{
    int out[2];
    if (pipe(out) != 0)
        return "";
    std::vector<std::string> words = {door};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = plain_env;
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, door, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string got;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = -1;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "";
    return got;
}

// A door built on another C library (KESTRUNE_DOOR) picks the note and the style this build's
// door picks from the same clock: both seed from the second, so the pair is run again when the
// second changed between them. A thousand notes make a chance match unlikely.
TEST(OtherDoor, PicksTheNoteThisBuildsDoorPicksInTheSameSecond)
{
    if (!test_door_is_other())
        GTEST_SKIP() << "KESTRUNE_DOOR names no other door to compare with this build's";
    temp_dir scratch;
    std::string notes;
    for (int i = 1; i <= 1000; ++i)
        notes += "note " + std::to_string(i) + "\n";
    const std::vector<std::string> args = {"0", "1", "1", scratch.write("notes.txt", notes)};
    int pairs = 0;
    for (int tries = 0; tries < 20 && pairs < 3; ++tries) {
        std::time_t before = std::time(nullptr);
        std::string ours = door_output(KESTRUNE_BINARY, args);
        std::string other = door_output(test_door(), args);
        if (std::time(nullptr) != before)
            continue;
        ASSERT_NE(ours.find("note "), std::string::npos) << testing::PrintToString(ours);
        EXPECT_EQ(other, ours);
        ++pairs;
        // The next pair in another second draws from another seed.
        while (std::time(nullptr) == before)
            usleep(50000);
    }
    EXPECT_EQ(pairs, 3) << "the second changed during every pair";
}

}  // namespace
