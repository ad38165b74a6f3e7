// The sysop's notes checker: what in a notes file the door will cut, skip or show otherwise
// than it is written, reported compiler-style, one line per finding.
#pragma once

#include <cstdio>
#include <string>

// Checks the notes file at path, read as the door reads it (as UTF-8 when notes_utf8 is set),
// and writes the report to out: one "path:line: ..." line per finding, then a summary.
// Returns false with error set when the file cannot be read (missing, not a regular file, a
// read error); otherwise findings holds how many lines the report gave before its summary.
// The notes are read through host_open_text, so the host must read the notes file in the same
// charset (main sets both from --notes-charset). To measure the codes the check lays out a
// caller with every field full in the program-wide host_data block: it runs instead of a run,
// never within one.
bool check_notes(const char* path, bool notes_utf8, std::FILE* out, long long& findings,
                 std::string& error);
