// Messages for the sysop. A BBS puts a door's standard error on the caller's screen more
// often than in its log (one pseudo-terminal for all three descriptors, or a pipe it relays),
// and the door cannot tell which, so a run for a caller logs to syslog or a file unless told
// otherwise. The system log is written here, not through syslog(3): the C library's writer
// waits without bound once the log daemon stops reading, and a node must not hang on its log.
#include "door/base/log.h"

#include "door/base/cp437.h"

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

// What follows a line's stamp and tag, in every destination, is cut to this many bytes, the
// mark included, so the longest line (with a prefix of some 45 bytes) stays under 4 KiB: half of
// the 8 KiB rsyslog takes as one message by default, a fiftieth of the 208 KiB a Unix datagram
// socket queues by default, and one piece on a stream socket, where the kernel splits a send only
// at half its buffer. A longer line vanished from the system log, since no datagram held it.
constexpr std::size_t log_text_max = 4000;
constexpr const char log_cut_mark[] = "... (cut)";

enum class log_where { standard_error, system_log, file };

log_where log_target = log_where::standard_error;  // chosen by door_log_start
std::string log_dropfile;  // the drop file's path as messages show it, empty in local mode
std::string log_file;      // the log file's path, for log_where::file
int log_file_fd = -1;      // open once the first message is written to the file
bool log_file_failed;      // the file could not take a line: the system log has the rest
int log_node_number;       // the drop file's node, 0 if it gives none

// "kestrune[PID]", the name and number every log line but standard error's starts with.
std::string log_tag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "kestrune[%ld]", static_cast<long>(getpid()));
    return tag;
}

// text cut to log_text_max bytes, ending in log_cut_mark where it was cut; never inside a
// character of UTF-8 (door_shown leaves no other byte above 0x7F).
std::string log_cut(const std::string& text)
{
    if (text.size() <= log_text_max)
        return text;
    std::size_t keep = log_text_max - (sizeof log_cut_mark - 1);
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
        --keep;
    return text.substr(0, keep) + log_cut_mark;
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

// One connection attempt to the log daemon's socket, without waiting: a datagram socket as
// every Linux log daemon offers, or a stream socket where a daemon listens on one; type says
// which.
int log_connect_daemon(int& type)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "/dev/log");
    for (int kind : {SOCK_DGRAM, SOCK_STREAM}) {
        type = kind;
        int fd = socket(AF_UNIX, kind | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return -1;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return fd;
        int failed = errno;
        close(fd);
        if (failed != EPROTOTYPE)
            return -1;
    }
    return -1;
}

// The line as syslog(3) would send it, "<PRI>Mmm dd hh:mm:ss kestrune[PID]: body", sent with
// MSG_DONTWAIT: a daemon that is missing or behind loses the line, and the door goes on.
void log_send_daemon(const std::string& body)
{
    char priority[8];
    std::snprintf(priority, sizeof priority, "<%d>", LOG_USER | LOG_ERR);
    std::string datagram = priority + log_time(true) + log_tag() + ": " + log_cut(body);
    int type = SOCK_DGRAM;
    int fd = log_connect_daemon(type);
    if (fd < 0)
        return;
    // A stream daemon tells messages apart by the NUL after each. A cut line is short enough to
    // go in one piece, so a send takes it whole, NUL included, or fails and loses it.
    std::size_t length = datagram.size() + (type == SOCK_STREAM ? 1 : 0);
    if (send(fd, datagram.c_str(), length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        // Nowhere is left to say so; the sysop's README says syslog needs a running daemon.
    }
    close(fd);
}

// Opens the log file to append, never following a last symbolic link (a link put there
// could aim the lines at any file the BBS's user may write) and refusing all but a regular
// file: a FIFO could hold the door, and a terminal could be the caller's. false with why.
bool log_open_file(std::string& error)
{
    int fd = open(log_file.c_str(),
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
    log_file_fd = fd;
    return true;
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
    // An append-only file (chattr +a) cannot be written in place: a line end after it, if room.
    if (write(log_file_fd, "\n", 1) < 0) {
        // The line goes to the system log all the same.
    }
}

// Appends "YYYY-MM-DD hh:mm:ss kestrune[PID]: body" as one write, so that lines of doors on
// other nodes never cut into it; false with why when the file cannot take it whole, and then
// what part of it the file took is ended as a line of its own.
bool log_append_file(const std::string& body, std::string& error)
{
    if (log_file_fd < 0 && !log_open_file(error))
        return false;
    std::string line = log_time(false) + log_tag() + ": " + log_cut(body) + "\n";
    ssize_t written;
    do {
        written = write(log_file_fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(line.size()))
        return true;
    if (written > 0)
        log_end_fragment();
    error = written < 0 ? std::strerror(errno) : "the disk took only part of a line";
    return false;
}

void log_write_error(const std::string& line)
{
    std::string text = "kestrune: " + log_cut(line) + "\n";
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

// What the system log and the file say after the tag: the node, then the message, with the
// drop file in front unless the message starts with it (the drop file's own errors do).
std::string log_body(const std::string& line)
{
    std::string body;
    if (log_node_number > 0)
        body = "node " + std::to_string(log_node_number) + ": ";
    if (!log_dropfile.empty() && line.compare(0, log_dropfile.size(), log_dropfile) != 0)
        body += log_dropfile + ": ";
    return body + line;
}

}  // namespace

// C1 controls (0x80 to 0x9F) act on an 8-bit terminal as C0 ones do (0x9B is CSI), so they
// are escaped too: as code points sent in UTF-8, and as bytes that are no part of UTF-8.
// Any other UTF-8, a path in the sysop's language, shows as it is.
std::string door_shown(std::string_view text)
{
    std::string shown;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = bytes[i];
        std::size_t length = 1;
        bool control = c < 0x20 || c == 0x7F;
        if (c >= 0x80) {
            cp437_char got = cp437_from_utf8(bytes + i, text.size() - i);
            bool valid = got.status == cp437_status::ok || got.status == cp437_status::lacking;
            length = valid ? got.length : 1;
            control = valid ? got.code_point <= 0x9F : c <= 0x9F;
        }
        for (std::size_t k = 0; k < length; ++k) {
            if (control) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i + k]);
                shown += escaped;
            } else {
                shown += static_cast<char>(bytes[i + k]);
            }
        }
        i += length;
    }
    return shown;
}

void door_log_start(bool to_syslog, const char* file, const char* dropfile)
{
    log_target = file != nullptr  ? log_where::file
                 : to_syslog      ? log_where::system_log
                                  : log_where::standard_error;
    log_file = file != nullptr ? file : "";
    log_dropfile = door_shown(dropfile != nullptr ? dropfile : "");
}

void door_log_node(int node)
{
    log_node_number = node;
}

void door_log(const std::string& line)
{
    if (log_target == log_where::standard_error) {
        log_write_error(line);
        return;
    }
    std::string body = log_body(line);
    if (log_target == log_where::file && !log_file_failed) {
        std::string error;
        if (log_append_file(body, error))
            return;
        // Said once, in the log that takes the file's lines from now on.
        log_file_failed = true;
        log_send_daemon("cannot write the log file " + door_shown(log_file) + ": " + error +
                        "; logging here instead");
    }
    log_send_daemon(body);
}
