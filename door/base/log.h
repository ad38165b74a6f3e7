// The door's one writer of messages for the sysop, and the escaping that keeps each of them
// one line. Where they go is chosen once, at start, before anything can go wrong; until then
// they go to standard error. Sending a message never blocks: a log that cannot take it now
// loses it, since a node held by its log is worse than a lost line.
#pragma once

#include <string>
#include <string_view>

// From now on door_log writes to file when one is given (appended; on a file that cannot be
// opened or written, to the system log instead), else to the system log (ident "kestrune",
// LOG_USER) when to_syslog is set, else to standard error. A system log that cannot be reached
// at all (no log daemon, as in most containers) hands its lines to kestrune.log in home, the
// directory KESTRUNE.BAD is looked for in. On Windows to_syslog means kestrune.log beside
// kestrune.exe, and the system log is the Application event log. The system log and the files
// name the drop file in each message, so that one node's line can be told from another's.
void door_log_start(bool to_syslog, const char* file, const char* dropfile, const char* home);
// The node the drop file gives (from 1), named in each later line of the system log or the
// file; 0 when it gives none.
void door_log_node(int node);
// One message: a line without its line end or the program's name.
void door_log(const std::string& line);
// Text as a message shows it: control bytes are written as \xNN, so a name holding a line
// feed cannot break its line, nor ESC, BEL or CSI act on the sysop's terminal. The C1
// controls count, as code points in UTF-8 (each byte escaped) and as lone bytes; so does every
// byte that is no part of valid UTF-8 (a Latin-1 "caf\xE9"), so that each message is UTF-8.
std::string door_shown(std::string_view text);
// A path as a message shows it: door_shown, and after a relative one the directory it was taken
// from, "notes.txt (in /sbbs/node1/)", since the BBS, not the sysop, chose where the door starts.
std::string door_shown_path(std::string_view path);
