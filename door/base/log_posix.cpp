// The log's sinks on POSIX systems: the system log, written here and not through syslog(3)
// (the C library's writer waits without bound once the log daemon stops reading, and a node must
// not hang on its log), a file appended to, and standard error.
#include "door/base/log_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace {

int log_file_fd = -1;  // open once the first message is written to the file

// "kestrune[PID]", the name and number every log line but standard error's starts with.
std::string log_tag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "kestrune[%ld]", static_cast<long>(getpid()));
    return tag;
}

// The local time now, as syslog(3) stamps its lines ("Dec 24 23:58:17 ") or, for the file,
// sortable ("2026-12-24 23:58:17 "); empty if the clock cannot say.
std::string log_time(bool for_daemon)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[64];
    if (localtime_r(&now, &local) == nullptr)
        return "";
    std::size_t length = for_daemon ? std::strftime(text, sizeof text, "%h %e %T ", &local)
                                    : std::strftime(text, sizeof text, "%F %T ", &local);
    return std::string(text, length);
}

// Where a system's log daemon listens: Linux's, then macOS's syslogd (its BSDSystemLogger
// socket), then the BSDs' default.
constexpr const char* log_daemon_paths[] = {"/dev/log", "/var/run/syslog", "/var/run/log"};

// One connection attempt to the log daemon's socket at path, without waiting: a datagram
// socket as every log daemon offers, or a stream socket where a daemon listens on one; type
// says which.
int log_connect_at(const char* path, int& type)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    for (int kind : {SOCK_DGRAM, SOCK_STREAM}) {
        type = kind;
        // The flags set apart, as on every Unix: not all take them in the socket's type.
        int fd = socket(AF_UNIX, kind, 0);
        if (fd < 0)
            return -1;
        int flags = fcntl(fd, F_GETFL);
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || flags < 0 ||
            fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            close(fd);
            return -1;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        int failed = errno;
        close(fd);
        errno = failed;  // the caller names why the daemon could not be reached
        if (failed != EPROTOTYPE)
            return -1;
    }
    return -1;
}

// The daemon at the first of log_daemon_paths that is there; path names the one tried (the
// first of all when none is there), for the line that says why the log went elsewhere.
int log_connect_daemon(int& type, const char*& path)
{
    path = log_daemon_paths[0];
    int fd = log_connect_at(path, type);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    // The others only where a socket stands: on Linux /var/run/log is journald's directory.
    for (const char* candidate : log_daemon_paths) {
        struct stat info {};
        if (candidate == path || stat(candidate, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        path = candidate;
        return log_connect_at(candidate, type);
    }
    errno = ENOENT;
    return -1;
}

// The regular file fd names, opened again to read as well, so that log_line_begun can see how it
// ends; fd itself where the door may not read it. Only once fd has shown it is a regular file:
// opening a FIFO to read and write would pass as its reader.
int log_readable(int fd, const std::string& path, const struct stat& info)
{
    int both =
        open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    struct stat again {};
    if (both < 0)
        return fd;
    if (fstat(both, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino) {
        close(both);
        return fd;
    }
    close(fd);
    return both;
}

// Opens the log file to append, never following a last symbolic link (a link put there
// could aim the lines at any file the BBS's user may write) and refusing all but a regular
// file: a FIFO could hold the door, and a terminal could be the caller's. false with why.
bool log_open_file(const std::string& path, std::string& error)
{
    int fd = open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                  0640);
    if (fd < 0) {
        error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "not a regular file";
        close(fd);
        return false;
    }
    log_file_fd = log_readable(fd, path, info);
    return true;
}

// The file ends in the start of a line that a door on a full disk could not end: an append-only
// file (chattr +a) can be written neither in place nor past its end then. The next line starts
// with a line end instead of being glued to it. A file the door may not read counts as ended.
bool log_line_begun()
{
    struct stat info {};
    char last = '\n';
    return fstat(log_file_fd, &info) == 0 && info.st_size > 0 &&
           pread(log_file_fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
}

// The file took only the start of a line (a nearly full disk). Its last byte becomes a line
// end, written over it in place, so the next line, this door's or another's, starts a line of
// its own: appending one would need the room the disk lacks, and could land after a line another
// door appended since. The descriptor's offset is just past this door's bytes however many came
// after them.
void log_end_fragment()
{
    off_t end = lseek(log_file_fd, 0, SEEK_CUR);
    int flags = fcntl(log_file_fd, F_GETFL);
    if (end > 0 && flags >= 0 && fcntl(log_file_fd, F_SETFL, flags & ~O_APPEND) == 0) {
        if (pwrite(log_file_fd, "\n", 1, end - 1) != 1) {
            // A copy-on-write file system may lack room even for this; nothing else is left.
        }
        fcntl(log_file_fd, F_SETFL, flags);
        return;
    }
    // An append-only file (chattr +a) cannot be written in place: a line end after it, if room,
    // else the next line's (log_line_begun).
    if (write(log_file_fd, "\n", 1) < 0) {
        // The line goes to the system log all the same.
    }
}

}  // namespace

bool log_append_file(const std::string& path, const std::string& body, std::string& error)
{
    if (log_file_fd < 0 && !log_open_file(path, error))
        return false;
    std::string line = log_time(false) + log_tag() + ": " + body + "\n";
    if (log_line_begun())
        line.insert(0, 1, '\n');
    ssize_t written;
    do {
        written = write(log_file_fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size()))
        return true;
    error = written < 0 ? std::strerror(errno) : "the disk took only part of a line";
    if (written > 0)
        log_end_fragment();
    // The door writes no more lines to a file that failed; another file may take them instead.
    close(log_file_fd);
    log_file_fd = -1;
    return false;
}

// The line as syslog(3) would send it, "<PRI>Mmm dd hh:mm:ss kestrune[PID]: body", sent with
// MSG_DONTWAIT: a daemon that is behind loses the line, and the door goes on. One that is
// missing (no socket, or none listening on it) is told, so the line can go elsewhere.
bool log_send_system(const std::string& body, std::string& error)
{
    char priority[8];
    std::snprintf(priority, sizeof priority, "<%d>", LOG_USER | LOG_ERR);
    std::string datagram = priority + log_time(true) + log_tag() + ": " + body;
    int type = SOCK_DGRAM;
    const char* path = nullptr;
    int fd = log_connect_daemon(type, path);
    if (fd < 0) {
        error = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    // A stream daemon tells messages apart by the NUL after each. A line is cut (log.cpp) short
    // enough to go in one piece, so a send takes it whole, NUL included, or fails and loses it.
    std::size_t length = datagram.size() + (type == SOCK_STREAM ? 1 : 0);
    if (send(fd, datagram.c_str(), length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // A daemon that is there but behind: the README says its lines may be lost.
    }
    close(fd);
    return true;
}

void log_write_error(const std::string& line)
{
    std::string text = "kestrune: " + line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

std::string log_default_file()
{
    return "";
}
