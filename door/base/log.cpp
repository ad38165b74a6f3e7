// Messages for the sysop. A BBS puts a door's standard error on the caller's screen more
// often than in its log (one pseudo-terminal for all three descriptors, or a pipe it relays),
// and the door cannot tell which, so a run for a caller logs to syslog or a file unless told
// otherwise. This file chooses where each line goes and escapes it; writing it there is the
// platform's (log_sink.h).
#include "door/base/log.h"

#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/log_sink.h"

#include <cstdio>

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
std::string log_dropfile;   // the drop file's path as messages show it, empty in local mode
std::string log_file;       // the log file's path, for log_where::file
bool log_file_failed;       // the file could not take a line: the system log has the rest
std::string log_home_file;  // kestrune.log in the door's home, for a system log out of reach
bool log_system_failed;     // the system log cannot be reached: the home file has the rest
bool log_home_failed;       // nor could the home file take a line: the rest is lost
int log_node_number;        // the drop file's node, 0 if it gives none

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

// A line for the system log. Where none can be reached at all (no log daemon: many containers
// run none), the lines go to kestrune.log in the door's home, beside KESTRUNE.BAD where a sysop
// looks, after one line saying why; never to standard error, which may be the caller's screen.
// A daemon that is only behind still loses the line: the door does not wait for it.
void log_to_system(const std::string& body)
{
    std::string error;
    if (!log_system_failed) {
        if (log_send_system(body, error))
            return;
        log_system_failed = true;
        log_home_failed = !log_append_file(
            log_home_file,
            log_cut(log_body("cannot reach the system log: " + error + "; logging here instead")),
            error);
    }
    if (!log_home_failed)
        log_home_failed = !log_append_file(log_home_file, body, error);
}

}  // namespace

// C1 controls (0x80 to 0x9F) act on an 8-bit terminal as C0 ones do (0x9B is CSI), so they
// are escaped too, as code points sent in UTF-8. A byte that is no part of valid UTF-8 is
// escaped whatever its value: journald keeps a message that is not UTF-8 as "[blob data]", and
// the cut, which never splits a character, could walk back over a whole run of such bytes.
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
            control = !valid || got.code_point <= 0x9F;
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

std::string door_shown_path(std::string_view path)
{
    std::string shown = door_shown(path);
    std::string directory;
    std::string error;
    if (path.empty() || !files_relative_base(path, directory, error))
        return shown;
    if (directory.empty())
        return shown + " (in a directory the door cannot name: " + error + ")";
    return shown + " (in " + door_shown(directory) + ")";
}

void door_log_start(bool to_syslog, const char* file, const char* dropfile, const char* home)
{
    std::string by_default = to_syslog && file == nullptr ? log_default_file() : "";
    if (!by_default.empty())
        file = by_default.c_str();
    log_target = file != nullptr  ? log_where::file
                 : to_syslog      ? log_where::system_log
                                  : log_where::standard_error;
    log_file = file != nullptr ? file : "";
    log_dropfile = dropfile != nullptr ? door_shown_path(dropfile) : "";
    log_home_file = std::string(home != nullptr ? home : "./") + "kestrune.log";
}

void door_log_node(int node)
{
    log_node_number = node;
}

void door_log(const std::string& line)
{
    if (log_target == log_where::standard_error) {
        log_write_error(log_cut(line));
        return;
    }
    std::string body = log_cut(log_body(line));
    if (log_target == log_where::file && !log_file_failed) {
        std::string error;
        if (log_append_file(log_file, body, error))
            return;
        // Said once, in the log that takes the file's lines from now on, with the node and drop
        // file as every other line, so that the sysop knows whose --log to mend.
        log_file_failed = true;
        log_to_system(log_cut(log_body("cannot write the log file " + door_shown(log_file) +
                                       ": " + error + "; logging here instead")));
    }
    log_to_system(body);
}
