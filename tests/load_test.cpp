// Two hundred doors at once on one notes file and one exclusion list, as a busy BBS starts
// them: most on their own pseudo-terminal, some on their own loopback socket named by a
// DOOR32.SYS. One poll loop reads them all, so no door waits on the test to be read.
#include "show/show.h"
#include "tests/emulation.h"
#include "tests/loopback.h"
#include "tests/pty_session.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int door_count = 200;
constexpr int door_fd = 5;  // the number a socket door inherits its caller under
// Generous: 2 cores finish far sooner.
constexpr auto all_done_bound = std::chrono::seconds(50 * test_time_factor);
constexpr auto quiet_after_exit = std::chrono::milliseconds(200);  // the pty's queue has emptied

// Every line names the caller, so each screen proves the door read its own caller's data.
const char* const note_lines[] = {
    "Welcome back, ~N!",
    "~F, the coffee is on the sysop tonight",
    "Good to see you again, ~F.",
};

// The colour every cell of the note rests in once the style has run: style 1 ends its pulse
// in dark grey; the sweeps leave the last level of their trail; style 0 may be any of them.
constexpr int rest_color[] = {-1, 8, 8, 8, 0, 0, 1, 8, 4, 8};
static_assert(std::size(rest_color) == style_count + 1, "a colour for style 0 and each style");

struct door_case {
    std::string name;   // the caller
    std::string first;  // its first word
    int style;          // 0..9
    int delay;          // milliseconds
    int sensitivity;    // 0 or 1: both mean every run
    bool listed;        // named in KESTRUNE.BAD
    bool socket;        // a DOOR32.SYS caller on a loopback socket
};

std::vector<door_case> make_cases()
{
    std::vector<door_case> cases;
    for (int k = 0; k < door_count; ++k) {
        char first[16];
        std::snprintf(first, sizeof first, "Rook%03d", k);
        door_case c;
        c.first = first;
        c.name = c.first + " Hallam";
        c.style = k % (style_count + 1);
        c.delay = c.style == 1 ? 200 : 100;
        c.sensitivity = k % 7 == 3 ? 0 : 1;
        c.listed = k % 4 == 0;
        c.socket = k % 5 == 1 || k % 5 == 4;
        cases.push_back(c);
    }
    return cases;
}

std::string expand_note(const std::string& line, const door_case& c)
{
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '~' && i + 1 < line.size() && (line[i + 1] == 'N' || line[i + 1] == 'F')) {
            out += line[i + 1] == 'N' ? c.name : c.first;
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

// What a directory holds, to prove the doors left it as they found it.
struct file_mark {
    std::uintmax_t size;
    std::filesystem::file_time_type written;
    bool operator==(const file_mark&) const = default;
};
using dir_listing = std::map<std::string, file_mark>;

dir_listing list_dir(const std::string& dir)
{
    dir_listing listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        file_mark mark{entry.is_regular_file() ? entry.file_size() : 0, entry.last_write_time()};
        listing.emplace(entry.path().lexically_relative(dir).string(), mark);
    }
    return listing;
}

std::string make_dir(const std::string& parent, const std::string& name)
{
    std::string path = parent + "/" + name;
    std::filesystem::create_directory(path);
    return path;
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A door's run as the test follows it.
struct door_run {
    door_case c;
    std::vector<std::string> notes;  // the note each line of the file gives this caller
    pty_session session;
    int client = -1;                      // the caller's end of the socket, until it reads the end
    vterm_screen caller_screen{};         // what a socket caller sees
    std::string caller_bytes;             // every byte a socket caller got
    std::vector<std::vector<bool>> seen;  // per note: which of its characters have shown
    std::string last_row;                 // row 13 as the caller last saw something on it
    std::vector<int> last_colors;         // the colour of each cell of it then (-1: blank)
    bool reaped = false;
    clock_type::time_point last_heard;  // the last output, or the exit
};

vterm_screen& screen_of(door_run& run)
{
    return run.c.socket ? run.caller_screen : run.session.screen;
}

int note_start(const std::string& note)
{
    return 40 - static_cast<int>(note.size()) / 2;
}

// What a caller sees in a cell: nothing for a blank, nor for a letter in its background's
// colour; the writer may leave such a cell's colour as it was, or print a blank instead.
int visible_color(const vterm_screen& screen, int column, int row)
{
    int color = vterm_screen_color(screen, column, row);
    if (vterm_screen_char(screen, column, row) == ' ' ||
        color == vterm_screen_background(screen, column, row))
        return -1;
    return color;
}

// Looks at row 13 as the caller sees it at this moment.
void look_at_note(door_run& run)
{
    const vterm_screen& screen = screen_of(run);
    std::string row = vterm_screen_row(screen, note_row);
    std::vector<int> colors(static_cast<std::size_t>(screen.columns));
    bool any = false;
    for (int column = 1; column <= screen.columns; ++column) {
        colors[static_cast<std::size_t>(column - 1)] = visible_color(screen, column, note_row);
        any = any || colors[static_cast<std::size_t>(column - 1)] >= 0;
    }
    if (!any)
        return;
    for (std::size_t n = 0; n < run.notes.size(); ++n) {
        const std::string& note = run.notes[n];
        auto from = static_cast<std::size_t>(note_start(note) - 1);
        for (std::size_t i = 0; i < note.size(); ++i) {
            if (from + i < row.size() && row[from + i] == note[i] && colors[from + i] >= 0)
                run.seen[n][i] = true;
        }
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (colors[i] < 0)
            row[i] = ' ';
    }
    while (!row.empty() && row.back() == ' ')
        row.pop_back();
    run.last_row = row;
    run.last_colors = colors;
}

// One note's every character has shown at its place on row 13.
bool note_shown(const door_run& run)
{
    for (std::size_t n = 0; n < run.notes.size(); ++n) {
        const std::string& note = run.notes[n];
        bool all = true;
        for (std::size_t i = 0; i < note.size(); ++i)
            all = all && (note[i] == ' ' || run.seen[n][i]);
        if (all)
            return true;
    }
    return false;
}

// Feeds the bytes, looking at the note's row before each byte that could start taking a
// cell away (a move or a clear), since one read may hold both the last frame and the clear.
void feed(door_run& run, const std::string& bytes)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && std::strchr("\x1b\b\r\f", bytes[i]) == nullptr)
            continue;
        if (i > from)
            vterm_screen_feed(screen_of(run), bytes.substr(from, i - from));
        from = i;
        look_at_note(run);
    }
}

// Reads what is there; false on the end of the stream.
bool read_into(int fd, std::string& bytes)
{
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
        bytes.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }
    bytes.clear();
    return n < 0 && (errno == EAGAIN || errno == EINTR);
}

bool finished(const door_run& run, clock_type::time_point now)
{
    return run.reaped && run.session.error_pipe < 0 && run.client < 0 &&
           now - run.last_heard >= quiet_after_exit;
}

// One round: poll every open descriptor, take what came, reap who left.
void pump_all(std::vector<door_run>& runs)
{
    std::vector<pollfd> fds;
    std::vector<std::pair<door_run*, int*>> owners;
    for (door_run& run : runs) {
        for (int* fd : {&run.session.master, &run.session.error_pipe, &run.client}) {
            if (*fd >= 0) {
                fds.push_back({*fd, POLLIN, 0});
                owners.emplace_back(&run, fd);
            }
        }
    }
    poll(fds.data(), fds.size(), 20);
    auto now = clock_type::now();
    std::string bytes;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        auto [run, fd] = owners[i];
        bool open = read_into(*fd, bytes);
        if (fd == &run->session.master) {
            run->session.output += bytes;  // a pty's reads end with EIO only once all is read
            feed(*run, bytes);
        } else if (fd == &run->session.error_pipe) {
            run->session.errors += bytes;
        } else {
            run->caller_bytes += bytes;
            feed(*run, bytes);
        }
        if (!bytes.empty())
            run->last_heard = now;
        if (!open && fd != &run->session.master) {
            close(*fd);
            *fd = -1;
        }
    }
    for (door_run& run : runs) {
        if (!run.reaped &&
            waitpid(run.session.pid, &run.session.status, WNOHANG) == run.session.pid) {
            run.session.pid = -1;
            run.reaped = true;
            run.last_heard = now;
        }
    }
}

bool blank(const vterm_screen& screen)
{
    for (int row = 1; row <= screen.rows; ++row) {
        if (!vterm_screen_row(screen, row).empty())
            return false;
    }
    return true;
}

std::string screen_dump(const vterm_screen& screen)
{
    std::string text;
    for (int row = 1; row <= screen.rows; ++row)
        text += vterm_screen_row(screen, row) + "\n";
    return text;
}

// Each door holds a pty's master, its slave and an error pipe here, a socket caller one more.
void raise_descriptor_limit(rlim_t want)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur >= want)
        return;
    ASSERT_GE(limit.rlim_max, want) << "the hard limit on descriptors is too low for the test";
    limit.rlim_cur = want;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

int read_number(const char* path)
{
    std::ifstream in(path);
    int value = -1;
    in >> value;
    return value;
}

class Load : public testing::Test {
protected:
    temp_dir root;
    std::vector<door_run> runs;

    void SetUp() override { ASSERT_FALSE(root.path.empty()); }
    void TearDown() override
    {
        for (door_run& run : runs) {
            pty_session_close(run.session);
            if (run.client >= 0)
                close(run.client);
            if (run.caller_screen.vt != nullptr)
                vterm_screen_close(run.caller_screen);
        }
    }
};

TEST_F(Load, TwoHundredDoorsAtOnce)
{
    raise_descriptor_limit(4 * door_count + 64);
    int pty_max = read_number("/proc/sys/kernel/pty/max");
    int pty_used = read_number("/proc/sys/kernel/pty/nr");
    if (pty_max > 0 && pty_used >= 0) {
        ASSERT_GE(pty_max - pty_used, door_count + 16) << "too few pseudo-terminals left";
    }

    std::string notes_dir = make_dir(root.dir(), "notes");
    std::string home = make_dir(root.dir(), "home");
    std::string cwd = make_dir(root.dir(), "cwd");
    std::string drops = make_dir(root.dir(), "drops");
    std::string notes_path = notes_dir + "/NOTES.TXT";
    std::string notes_text;
    for (const char* line : note_lines)
        notes_text += std::string(line) + "\r\n";
    write_file(notes_path, notes_text);

    runs.resize(door_count);
    std::vector<door_case> cases = make_cases();
    std::string list = "Nobody Of Note\n";
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].c = cases[k];
        for (const char* line : note_lines) {
            runs[k].notes.push_back(expand_note(line, cases[k]));
            runs[k].seen.emplace_back(runs[k].notes.back().size(), false);
        }
        if (cases[k].listed)  // the sysop's own capitals: the list ignores letter case
            list +=
                (k % 8 == 0 ? cases[k].name : std::string("ROOK") + cases[k].name.substr(4)) + "\n";
        if (cases[k].socket)  // one node directory per line, as a BBS keeps them
            write_file(make_dir(drops, cases[k].first) + "/DOOR32.SYS",
                       "2\n" + std::to_string(door_fd) + "\n38400\nHarbour Light BBS\n" +
                           std::to_string(k) + "\n" + cases[k].name + "\n" + cases[k].first +
                           "\n50\n45\n1\n1\n");
    }
    write_file(home + "/KESTRUNE.BAD", list);
    const std::string watched[] = {notes_dir, home, cwd, drops};
    std::vector<dir_listing> before;
    for (const std::string& dir : watched)
        before.push_back(list_dir(dir));

    sockaddr_in address{};
    int listener = loopback_listen(16, address);
    ASSERT_GE(listener, 0);

    const std::vector<std::string> env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin",
                                          "HOME=" + home, "TMPDIR=" + cwd};
    auto begin = clock_type::now();
    for (door_run& run : runs) {
        const door_case& c = run.c;
        pty_launch launch;
        launch.env = env;
        launch.cwd = cwd;
        launch.args = {"--home=" + home};
        int server = -1;
        if (c.socket) {
            run.client = loopback_connect(address);
            ASSERT_GE(run.client, 0);
            server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            ASSERT_GE(server, 0);
            launch.pass_fd = server;
            launch.pass_as = door_fd;
            launch.args.push_back("--dropfile=" + drops + "/" + c.first + "/DOOR32.SYS");
            run.caller_screen = vterm_screen_open(false);
        } else {
            launch.args.push_back("--user=" + c.name);
        }
        for (int value : {c.style, c.delay, c.sensitivity})
            launch.args.push_back(std::to_string(value));
        launch.args.push_back(notes_path);
        ASSERT_TRUE(pty_session_start(run.session, launch)) << c.name;
        if (server >= 0)
            close(server);  // the door holds the only copy: its exit ends the caller's stream
        fcntl(run.session.master, F_SETFL, fcntl(run.session.master, F_GETFL) | O_NONBLOCK);
    }
    close(listener);

    auto deadline = begin + all_done_bound;
    std::size_t done = 0;
    while (done < runs.size() && clock_type::now() < deadline) {
        pump_all(runs);
        auto now = clock_type::now();
        done = 0;
        for (const door_run& run : runs)
            done += finished(run, now) ? 1 : 0;
    }
    double took = std::chrono::duration<double>(clock_type::now() - begin).count();
    std::printf("%d doors finished in %.1f s\n", door_count, took);
    ASSERT_EQ(done, runs.size()) << "doors still running after the bound";

    for (door_run& run : runs) {
        const door_case& c = run.c;
        SCOPED_TRACE(c.name + (c.socket ? " on a socket" : " on a pty") + ", style " +
                     std::to_string(c.style) + (c.listed ? ", listed" : ""));
        EXPECT_TRUE(WIFEXITED(run.session.status) && WEXITSTATUS(run.session.status) == 0)
            << "status " << run.session.status;
        EXPECT_EQ(run.session.errors, "");
        if (c.socket) {
            EXPECT_EQ(run.session.output, "") << "a socket door wrote to its terminal";
            EXPECT_TRUE(pty_modes_equal(pty_session_modes(run.session), run.session.before));
        }
        const std::string& bytes = c.socket ? run.caller_bytes : run.session.output;
        if (c.listed) {
            EXPECT_EQ(bytes, "") << "a listed caller was sent bytes";
            continue;
        }
        EXPECT_TRUE(note_shown(run)) << testing::PrintToString(bytes);
        // Once the style has run, the note rests in one colour; a black rest leaves nothing.
        int rest = rest_color[c.style];
        if (rest > 0) {
            bool whole = false;
            for (const std::string& note : run.notes)
                whole = whole ||
                        run.last_row ==
                            std::string(static_cast<std::size_t>(note_start(note) - 1), ' ') + note;
            EXPECT_TRUE(whole) << "the last note seen: " << run.last_row;
            for (std::size_t i = 0; i < run.last_row.size(); ++i) {
                if (run.last_row[i] != ' ') {
                    EXPECT_EQ(run.last_colors[i], rest) << "column " << i + 1;
                }
            }
        }
        EXPECT_TRUE(blank(screen_of(run))) << screen_dump(screen_of(run));
    }
    for (std::size_t i = 0; i < std::size(watched); ++i)
        EXPECT_EQ(list_dir(watched[i]), before[i]) << watched[i] << " changed";
}

}  // namespace
