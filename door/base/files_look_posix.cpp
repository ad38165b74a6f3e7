// The look at whether a file can be opened, bounded in time, on POSIX systems: a short-lived
// child makes it, so a network or FUSE file system whose server stops answering holds that
// child, never the door, the caller's line or the BBS that waits for either.
#include "door/base/files.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The answer's first byte: the file can be opened, or why not follows.
constexpr char files_look_yes = '+';
constexpr char files_look_no = '-';
// Past this many descriptors the child stops closing: no system hands a door more.
constexpr long files_look_most_descriptors = 1L << 20;

long long files_look_now_ms()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child holds nothing of the caller's: a look that hangs must not keep a pseudo-terminal,
// a pipe or a socket open, since a BBS may wait for the last holder to close it. It dies of
// the signals a BBS sends a node, once the file system lets it.
[[noreturn]] void files_look_child(const char* path, int report)
{
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > files_look_most_descriptors)
        most = files_look_most_descriptors;
    for (int fd = 0; fd < most; ++fd)
        if (fd != report)
            close(fd);
    for (int signal_number : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE})
        signal(signal_number, SIG_DFL);
    std::string error;
    std::string answer(1, files_can_open(path, error) ? files_look_yes : files_look_no);
    answer += error;
    ssize_t written = write(report, answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
}

// What the child wrote before it closed its end, read until the end or the deadline; false
// when the deadline came first.
bool files_look_read(int from, long long deadline_ms, std::string& answer)
{
    for (;;) {
        long long left = deadline_ms - files_look_now_ms();
        if (left <= 0)
            return false;
        pollfd wait{from, POLLIN, 0};
        int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char bytes[512];
        ssize_t n = read(from, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        answer.append(bytes, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool files_can_open_within(const char* path, int seconds, std::string& error)
{
    int ends[2];
    if (pipe(ends) != 0)
        return files_can_open(path, error);
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return files_can_open(path, error);
    }
    if (child == 0)
        files_look_child(path, ends[1]);
    close(ends[1]);
    std::string answer;
    bool answered = files_look_read(ends[0], files_look_now_ms() + seconds * 1000LL, answer);
    close(ends[0]);
    if (!answered) {
        // Left to finish on its own: it is stuck where even SIGKILL waits, and whoever adopts
        // it once the door has exited reaps it.
        char text[64];
        std::snprintf(text, sizeof text, "did not answer within %d s", seconds);
        error = text;
        return false;
    }
    waitpid(child, nullptr, 0);
    if (answer.empty() || answer[0] != files_look_no)
        return true;  // a child killed before it answered tells nothing against the file
    error = answer.substr(1);
    return false;
}
