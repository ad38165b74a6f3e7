// The sysop's notes checker: what in a notes file the door will cut, skip or show otherwise
// than it is written, reported compiler-style, one line per finding.
#pragma once

#include <cstdio>
#include <string>

// Checks the notes file at path, read as the door reads it (as UTF-8 when door_notes_utf8 is
// set), and writes the report to out: one "path:line: ..." line per finding, then a summary.
// Returns false with error set when the file cannot be read (missing, not a regular file, a
// read error); otherwise findings holds how many lines the report gave before its summary.
bool check_notes(const char* path, std::FILE* out, long long& findings, std::string& error);
