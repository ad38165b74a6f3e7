// The door's one writer of messages for the sysop, and the escaping that keeps each of them
// one line. Where they go is chosen once, at start; until then they go to standard error.
#pragma once

#include <string>
#include <string_view>

// From now on door_log writes to the system log (ident "kestrune", LOG_USER), every message
// naming the drop file so that one node's line can be told from another's; or, when
// to_syslog is false, to standard error.
void door_log_start(bool to_syslog, const char* dropfile);
// One message: a line without its line end or the program's name.
void door_log(const std::string& line);
// Text as a message shows it: control bytes are written as \xNN, so a name holding a line
// feed cannot break its line, nor ESC or BEL act on the sysop's terminal.
std::string door_shown(std::string_view text);
