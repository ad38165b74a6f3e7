// Records the real door on an 80x25 pseudo-terminal, style after style, into an asciicast v2
// file: what the terminal got and when, for a player or an SVG maker to replay. The shell
// prompt shown before each run is the recorder's own; everything else is the door's.
//
// record_cast KESTRUNE NOTES OUT.cast DELAY_PULSE DELAY_SWEEP
#include "show/show.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int cast_rows = 25;
constexpr int cast_columns = 80;
constexpr double cast_prompt_seconds = 0.9;  // the typed command stands this long before a run
constexpr double cast_after_seconds = 0.4;   // the door's cleared screen, before the next prompt
constexpr int cast_run_bound_ms = 30000;     // a run still going by then is a hang: give up

struct cast_writer {
    std::ofstream out;
    double offset = 0;    // seconds of the cast before the run being recorded
    std::string pending;  // the start of a UTF-8 sequence a read cut in two
};

void cast_escape(std::string& json, const std::string& text)
{
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            json += code;
        } else {
            json += static_cast<char>(c);
        }
    }
}

// How many bytes at the end of text begin a UTF-8 sequence that is not complete yet.
std::size_t cast_cut_tail(const std::string& text)
{
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        auto c = static_cast<unsigned char>(text[text.size() - back]);
        if ((c & 0xC0) == 0x80)
            continue;
        std::size_t needs = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return needs > back ? back : 0;
    }
    return 0;
}

void cast_event(cast_writer& cast, double seconds, const std::string& bytes)
{
    std::string text = cast.pending + bytes;
    std::size_t tail = cast_cut_tail(text);
    cast.pending = text.substr(text.size() - tail);
    text.resize(text.size() - tail);
    if (text.empty())
        return;
    std::string json;
    cast_escape(json, text);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.6f", seconds);
    cast.out << "[" << stamp << ", \"o\", \"" << json << "\"]\n";
}

// In the child, between fork and exec: the slave becomes the controlling terminal.
[[noreturn]] void cast_exec(int slave, std::vector<std::string>& args)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close_range(3, ~0U, 0);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    static char term[] = "TERM=xterm";
    static char locale[] = "LC_ALL=C.UTF-8";
    static char path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {term, locale, path, nullptr};
    execve(argv[0], argv.data(), envp);
    _exit(127);
}

// Runs the door once and records its output; false if it could not start or would not end.
bool cast_run(cast_writer& cast, std::vector<std::string> args)
{
    winsize size{};
    size.ws_row = cast_rows;
    size.ws_col = cast_columns;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        return false;
    auto begin = clock_type::now();
    pid_t pid = fork();
    if (pid == 0)
        cast_exec(slave, args);
    close(slave);  // the door's exit then ends the master's reads
    double last = 0;
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 100) < 0 && errno != EINTR)
            break;
        double now = std::chrono::duration<double>(clock_type::now() - begin).count();
        if (now * 1000 > cast_run_bound_ms) {
            kill(pid, SIGKILL);
            break;
        }
        if (fd.revents == 0)
            continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO: the door has gone and its output with it
        cast_event(cast, cast.offset + now, std::string(buffer, static_cast<std::size_t>(n)));
        last = now;
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    cast.offset += last;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: record_cast KESTRUNE NOTES OUT.cast DELAY_PULSE DELAY_SWEEP\n");
        return 2;
    }
    const std::string door = argv[1];
    const std::string notes = argv[2];
    const std::string home = notes.substr(0, notes.rfind('/') + 1);  // no exclusion list there
    cast_writer cast;
    cast.out.open(argv[3], std::ios::binary);
    if (!cast.out) {
        std::fprintf(stderr, "record_cast: cannot write %s\n", argv[3]);
        return 1;
    }
    cast.out << "{\"version\": 2, \"width\": " << cast_columns << ", \"height\": " << cast_rows
             << "}\n";
    // svg-term shows nothing of the event at 0 s: open on a cleared screen, prompt just after.
    cast_event(cast, 0, "\x1b[H\x1b[2J");
    cast.offset = 0.3;
    for (int style = 1; style <= style_count; ++style) {
        std::string delay = style == 1 ? argv[4] : argv[5];
        std::string shown = "kestrune " + std::to_string(style) + " " + delay + " 1 notes.txt";
        cast_event(cast, cast.offset, "\x1b[H\x1b[2J\x1b[32m$\x1b[m " + shown);
        cast.offset += cast_prompt_seconds;
        if (!cast_run(cast,
                      {door, "--home=" + (home.empty() ? "./" : home), "--user=Sunniva Brekke",
                       "--charset=utf8", std::to_string(style), delay, "1", notes})) {
            std::fprintf(stderr, "record_cast: style %d did not run to its end\n", style);
            return 1;
        }
        cast.offset += cast_after_seconds;
    }
    cast_event(cast, cast.offset, "\x1b[H\x1b[2J\x1b[32m$\x1b[m ");
    cast_event(cast, cast.offset + 1.5, " ");  // the prompt stands a while before the loop
    return cast.out.good() ? 0 : 1;
}
