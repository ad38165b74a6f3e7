// What a caller who floods the usage screen's Enter prompt with bytes and no Enter costs the
// door in CPU time, beside `cat` reading the same flood from the same kind of descriptor: a
// loopback TCP socket named by a DOOR32.SYS, and a pipe on standard input (a BBS's stdio). The
// cost per megabyte is the CPU of a run with the flood less that of a run without it, so
// start-up and exit are left out of both. Prints a markdown table; never a test.
#include "tests/loopback.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int door_fd = 5;                 // the descriptor the door inherits the socket as
constexpr std::size_t block = 64 * 1024;   // the flood is written this much at a time
constexpr int prompt_bound_ms = 10000;     // the door's prompt must come within this

enum class way { socket, pipe };

struct reader {
    pid_t pid = -1;
    int feed = -1;  // the flood goes in here
};

// The child's descriptors: input (and for the door's socket, fd 5), everything else /dev/null.
[[noreturn]] void exec_reader(const std::vector<std::string>& args, int input, bool as_socket)
{
    int null = open("/dev/null", O_RDWR);
    dup2(as_socket ? null : input, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (as_socket && input == door_fd)
        fcntl(input, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
    else if (as_socket)
        dup2(input, door_fd);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

reader start_reader(const std::vector<std::string>& args, way how)
{
    reader r;
    int mine = -1;
    int theirs = -1;
    if (how == way::socket) {
        if (!loopback_pair(mine, theirs))
            return r;
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return r;
        theirs = ends[0];
        mine = ends[1];
    }
    r.pid = fork();
    if (r.pid == 0)
        exec_reader(args, theirs, how == way::socket);
    close(theirs);
    r.feed = mine;
    return r;
}

// Waits until the door's prompt is on the socket; on a pipe the screen goes to /dev/null, so a
// short wait stands in for it (the flood only queues meanwhile).
bool wait_prompt(int fd, way how)
{
    if (how == way::pipe) {
        poll(nullptr, 0, 100);
        return true;
    }
    std::string seen;
    char buffer[4096];
    while (seen.find("to continue.") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, prompt_bound_ms) <= 0)
            return false;
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

bool write_all(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// One run: megabytes of flood, then (for the door) an Enter; the reader's CPU in milliseconds,
// or -1 if it failed.
double run_once(const std::vector<std::string>& args, way how, int megabytes, bool door)
{
    reader r = start_reader(args, how);
    if (r.pid < 0)
        return -1;
    bool ok = !door || wait_prompt(r.feed, how);
    const std::string flood(block, 'x');
    for (long long sent = 0; ok && sent < megabytes * (1LL << 20); sent += block)
        ok = write_all(r.feed, flood.data(), flood.size());
    if (ok && door)
        ok = write_all(r.feed, "\r", 1);
    if (how == way::socket)
        shutdown(r.feed, SHUT_WR);
    else
        close(r.feed);
    if (how == way::socket) {
        char buffer[4096];
        while (read(r.feed, buffer, sizeof buffer) > 0) {
        }
        close(r.feed);
    }
    int status = 0;
    rusage usage{};
    while (wait4(r.pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The median over runs of (CPU with the flood - CPU without) / megabytes.
double per_megabyte(const std::vector<std::string>& args, way how, int megabytes, bool door,
                    int runs)
{
    std::vector<double> costs;
    for (int i = 0; i < runs; ++i) {
        double with = run_once(args, how, megabytes, door);
        double without = run_once(args, how, 0, door);
        if (with < 0 || without < 0)
            return -1;
        costs.push_back((with - without) / megabytes);
    }
    std::sort(costs.begin(), costs.end());
    return costs[costs.size() / 2];
}

bool write_file(const std::string& path, const std::string& content)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    bool ok = std::fputs(content.c_str(), file) >= 0;
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // --quick: fewer runs of a smaller flood.
    bool quick = argc == 3 && std::strcmp(argv[1], "--quick") == 0;
    if (argc != 2 && !quick) {
        std::fprintf(stderr, "usage: flood [--quick] PATH_TO_KESTRUNE\n");
        return 2;
    }
    int megabytes = quick ? 64 : 256;
    int runs = quick ? 3 : 7;
    char pattern[] = "/tmp/kestrune-flood-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    std::string dir = std::string(pattern) + "/";
    // DOOR32.SYS: a socket (2) on door_fd; and one that says standard input and output (0).
    const std::string caller = "\n38400\nFlood BBS\n1\nFlood Caller\nFlood\n50\n45\n1\n1\n";
    if (mkdir((dir + "SOCKET").c_str(), 0700) != 0 || mkdir((dir + "STDIO").c_str(), 0700) != 0 ||
        !write_file(dir + "SOCKET/DOOR32.SYS", "2\n" + std::to_string(door_fd) + caller) ||
        !write_file(dir + "STDIO/DOOR32.SYS", "0\n0" + caller))
        return 1;
    std::printf("%d MB of bytes with no Enter at the usage screen's prompt, then one Enter; CPU "
                "(user + system) of the reader per MB, a run without the flood subtracted, median "
                "of %d.\n\n",
                megabytes, runs);
    std::printf("| descriptor | door ms/MB | cat ms/MB | door / cat |\n|---|---|---|---|\n");
    int status = 0;
    const struct {
        way how;
        const char* name;
        const char* subdir;
    } ways[] = {{way::socket, "TCP socket (DOOR32.SYS)", "SOCKET"},
                {way::pipe, "pipe on standard input", "STDIO"}};
    for (const auto& w : ways) {
        std::vector<std::string> door = {argv[argc - 1], "--log=stderr",
                                         "--dropfile=" + dir + w.subdir + "/DOOR32.SYS",
                                         "--home=" + dir, "0", "50"};
        std::vector<std::string> cat = {"cat"};
        if (w.how == way::socket)
            cat = {"sh", "-c", "exec cat <&5"};
        double door_cost = per_megabyte(door, w.how, megabytes, true, runs);
        double cat_cost = per_megabyte(cat, w.how, megabytes, false, runs);
        if (door_cost < 0 || cat_cost < 0) {
            std::fprintf(stderr, "flood: a run failed on the %s\n", w.name);
            status = 1;
            continue;
        }
        std::printf("| %s | %.3f | %.3f | %.1fx |\n", w.name, door_cost, cat_cost,
                    door_cost / cat_cost);
        std::fflush(stdout);
    }
    for (const char* name : {"SOCKET/DOOR32.SYS", "STDIO/DOOR32.SYS"})
        unlink((dir + name).c_str());
    for (const char* name : {"SOCKET", "STDIO", ""})
        rmdir((dir + name).c_str());
    return status;
}
