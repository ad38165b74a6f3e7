// Drop files: the formats this door reads, told by the file's name; the list of them lives in
// one table in dropfile.cpp.
#pragma once

#include "door/caller/caller.h"

#include <cstddef>
#include <string>

// Reads the drop file at path into caller (which it first clears). On failure returns false
// and sets error to one line naming the file (and the line where one is at fault).
bool dropfile_read(const char* path, caller_info& caller, std::string& error);
// All the door keeps of the drop file at path, read as dropfile_read reads it: its bytes with
// those of the format's password line left out (the line itself stays, empty). False with error
// set as dropfile_read sets it, but with the path as given.
bool dropfile_kept_text(const char* path, std::string& text, std::string& error);
// The same on text already in memory; name is the file's name, which tells the format.
bool dropfile_parse(const char* name, const char* text, std::size_t length, caller_info& caller,
                    std::string& error);
// The formats' names in the table's order for --help and error lines: between stands between
// two of them, before_last before the last one (", ", " or " gives "A, B, C or D").
std::string dropfile_names(const char* between, const char* before_last);
// The name of the i-th format in the table, as dropfile_names lists it ('#' stands for one node
// character or none), or nullptr past the last: for whatever must cover every format.
const char* dropfile_kind_name(std::size_t i);
