// Messages for the sysop. A BBS puts a door's standard error on the caller's screen more
// often than in its log (one pseudo-terminal for all three descriptors, or a pipe it relays),
// and the door cannot tell which, so a run for a caller logs to syslog unless told otherwise.
#include "door/base/log.h"

#include <cstdio>

#include <syslog.h>

namespace {

bool log_to_syslog;    // door_log_start chose the system log
std::string log_node;  // the drop file's path as messages show it

}  // namespace

std::string door_shown(std::string_view text)
{
    std::string shown;
    for (char byte : text) {
        auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            shown += escaped;
        } else {
            shown += byte;
        }
    }
    return shown;
}

void door_log_start(bool to_syslog, const char* dropfile)
{
    log_to_syslog = to_syslog;
    log_node = door_shown(dropfile != nullptr ? dropfile : "");
    if (log_to_syslog)
        openlog("kestrune", LOG_PID, LOG_USER);
}

void door_log(const std::string& line)
{
    if (!log_to_syslog) {
        std::fprintf(stderr, "kestrune: %s\n", line.c_str());
        return;
    }
    // The drop file's errors start with its path already; the rest get it put in front.
    if (!log_node.empty() && line.compare(0, log_node.size(), log_node) != 0)
        syslog(LOG_ERR, "%s: %s", log_node.c_str(), line.c_str());
    else
        syslog(LOG_ERR, "%s", line.c_str());
}
