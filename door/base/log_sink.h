// Where the log's lines are written, the platform's part of the log (log_posix.cpp,
// log_windows.cpp); log.cpp chooses among them and shapes the lines. None of them blocks.
#pragma once

#include <string>

// Appends "YYYY-MM-DD hh:mm:ss kestrune[PID]: body" to the file at path as one write, so that
// lines of doors on other nodes never cut into it; only a regular file is written, never through
// a link. A file that ends in the start of a line another door could not end gets a line end
// first. False with why when the file cannot take the line whole; what part of it the file
// took is then ended as a line of its own where the disk allows.
bool log_append_file(const std::string& path, const std::string& body, std::string& error);
// The system's log. False with why when it cannot be reached at all (no log daemon listens), so
// that the line can go elsewhere; a line it is too far behind to take now is lost, and true.
bool log_send_system(const std::string& body, std::string& error);
// "kestrune: line" on standard error.
void log_write_error(const std::string& line);
// Where a run with a drop file logs unless told: a file (kestrune.log beside the program on
// Windows), or "" for the system's log.
std::string log_default_file();
