// What a caller on a slow line sees: the real door on a loopback socket named by a DOOR32.SYS,
// its caller reading at a modem's pace (a small receive buffer, and bytes taken no faster
// than the line could carry them), each style timed from its first byte on the line to its
// last, beside the pauses the door was asked for and the time its bytes alone need. Where the
// door's pauses and the line's time add up, every frame stayed on screen for its full pause;
// what is missing was lost to frames that were still on the line while their pause ran.
// Prints a markdown table; never a test.
#include "show/show.h"
#include "tests/loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int door_fd = 5;            // the descriptor the door inherits the socket as
constexpr int delay_ms = 100;         // the run's delay: sweeps pause delay / 5 per step
constexpr int receive_buffer = 1024;  // asked of the caller's socket; the kernel's minimum wins
constexpr int run_bound_ms = 60000;   // a run still going after this is killed and reported
// 20 characters: long enough for every style's shape, short enough that 2400 bps stays quick.
constexpr char note[] = "Slow line, same show";
constexpr int note_length = sizeof note - 1;

double now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void sleep_until_ms(double at)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(at / 1e3);
    t.tv_nsec = static_cast<long>((at - static_cast<double>(t.tv_sec) * 1e3) * 1e6);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// The pauses each style asks for, in milliseconds: the pulse's five phases, or a sweep's
// L + K - 1 steps of DELAY / 5 (K: head, trail and resting colour).
int asked_pauses_ms(int style)
{
    if (style == 1)
        return 50 + 50 + delay_ms + 50 + 50;
    int levels = sweep_styles[style - 2].levels;
    return (note_length + levels - 1) * (delay_ms / 5);
}

// The caller's end, with the small receive buffer set before connecting, so the window the
// door sees is that small from the start.
bool slow_pair(int& client, int& server)
{
    sockaddr_in address{};
    int listener = loopback_listen(1, address);
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    server = -1;
    int size = receive_buffer;
    bool ok = listener >= 0 && client >= 0 &&
              setsockopt(client, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0 &&
              connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (ok)
        server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (listener >= 0)
        close(listener);
    return ok && server >= 0;
}

struct link_run {
    bool ok = false;
    std::size_t bytes = 0;
    double first_ms = 0;  // the first byte starts on the line
    double last_ms = 0;   // the last byte has reached the caller's screen
    double exit_ms = 0;   // the door has exited
};

// The line: a byte takes 10 bits' time (8N1), one after another, and the caller takes from
// the socket only what the line has carried, so the rest waits in the kernel's buffers.
link_run run_door(const std::string& door, const std::string& dir, int style, int bps)
{
    link_run run;
    int client = -1;
    int server = -1;
    if (!slow_pair(client, server))
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (server == door_fd)
            fcntl(server, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
        else
            dup2(server, door_fd);
        std::string dropfile = "--dropfile=" + dir + "DOOR32.SYS";
        std::string home = "--home=" + dir;
        std::string style_text = std::to_string(style);
        std::string delay_text = std::to_string(delay_ms);
        std::string notes = dir + "notes.txt";
        char* argv[] = {const_cast<char*>(door.c_str()),
                        dropfile.data(),
                        home.data(),
                        style_text.data(),
                        delay_text.data(),
                        const_cast<char*>("1"),
                        notes.data(),
                        nullptr};
        execv(argv[0], argv);
        _exit(127);
    }
    close(server);
    if (pid < 0) {
        close(client);
        return run;
    }
    double byte_ms = 10000.0 / bps;
    // At most a millisecond's bytes at a time, so the reader keeps the line's pace closely.
    std::size_t step = static_cast<std::size_t>(bps / 10000) + 1;
    double line_free = 0;  // when the line can start its next byte
    double deadline = now_ms() + run_bound_ms;
    int status = -1;
    bool exited = false;
    for (;;) {
        double now = now_ms();
        if (now > deadline)
            break;
        if (!exited && waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            run.exit_ms = now;
        }
        if (line_free > now)
            sleep_until_ms(line_free);
        pollfd fd{client, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[64];
        ssize_t got = read(client, buffer, step < sizeof buffer ? step : sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;  // the door has gone and everything it sent is in
        now = now_ms();
        double start = line_free > now ? line_free : now;
        if (run.bytes == 0)
            run.first_ms = start;
        run.bytes += static_cast<std::size_t>(got);
        line_free = start + static_cast<double>(got) * byte_ms;
        run.last_ms = line_free;
    }
    close(client);
    if (!exited) {
        if (now_ms() > deadline)
            kill(pid, SIGKILL);  // reported as a failed run
        waitpid(pid, &status, 0);
        run.exit_ms = now_ms();
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.bytes > 0;
    if (!run.ok)
        std::fprintf(stderr, "slow_link: style %d at %d bps failed (status %d)\n", style, bps,
                     status);
    return run;
}

bool write_file(const std::string& path, const std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = std::fputs(content.c_str(), file) >= 0;
    return std::fclose(file) == 0 && ok;
}

// DOOR32.SYS: a socket (2) on door_fd, the caller, and the emulation on line 10.
bool write_dropfile(const std::string& dir, int emulation)
{
    return write_file(dir + "DOOR32.SYS", "2\n" + std::to_string(door_fd) +
                                              "\n2400\nSlow Line BBS\n1\nSlow Caller\nSlow\n50\n"
                                              "45\n" +
                                              std::to_string(emulation) + "\n1\n");
}

}  // namespace

int main(int argc, char** argv)
{
    // --quick: styles 1 and 6 only (the pulse, and the sweep with the most bytes per step).
    bool quick = argc == 3 && std::strcmp(argv[1], "--quick") == 0;
    if (argc != 2 && !quick) {
        std::fprintf(stderr, "usage: slow_link [--quick] PATH_TO_KESTRUNE\n");
        return 2;
    }
    std::string door = argv[argc - 1];
    char pattern[] = "/tmp/kestrune-slow-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    std::string dir = std::string(pattern) + "/";
    if (!write_file(dir + "notes.txt", std::string(note) + "\n"))
        return 1;
    // The reader's sleeps should end on time, as the door's do.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

    std::printf(
        "A %d-character note, delay %d ms; the caller's receive buffer asked at %d bytes. "
        "Line: bytes at bps / 10 a second. Lost: pauses and line time that did not add up, "
        "i.e. frames shown shorter than asked. Exit: the door's exit before (-) or after "
        "the last byte reached the caller.\n\n",
        note_length, delay_ms, receive_buffer);
    std::printf(
        "| emulation | bps | style | bytes | asked pauses ms | bytes alone ms | first to "
        "last byte ms | lost ms | lost %% of pauses | exit ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    const int speeds[] = {2400, 9600, 38400, 115200};
    const struct {
        const char* name;
        int code;  // DOOR32.SYS line 10
    } emulations[] = {{"ANSI", 1}, {"AVATAR", 2}};
    int status = 0;
    for (const auto& e : emulations) {
        if (!write_dropfile(dir, e.code))
            return 1;
        for (int bps : speeds) {
            for (int style = 1; style <= style_count; ++style) {
                if (quick && style != 1 && style != 6)
                    continue;
                link_run run = run_door(door, dir, style, bps);
                if (!run.ok) {
                    status = 1;
                    continue;
                }
                double asked = asked_pauses_ms(style);
                double alone = static_cast<double>(run.bytes) * 10000.0 / bps;
                double span = run.last_ms - run.first_ms;
                double lost = asked + alone - span;
                std::printf("| %s | %d | %d | %zu | %.0f | %.1f | %.1f | %.1f | %.0f%% | %+.1f |\n",
                            e.name, bps, style, run.bytes, asked, alone, span, lost,
                            100.0 * lost / asked, run.exit_ms - run.last_ms);
                std::fflush(stdout);
            }
        }
    }
    for (const char* name : {"notes.txt", "DOOR32.SYS"})
        unlink((dir + name).c_str());
    rmdir(dir.c_str());
    return status;
}
