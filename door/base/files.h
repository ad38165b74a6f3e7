// What the door takes from outside by name or by number: the files it reads (the notes, the
// exclusion list, the drop file), opened only when they are regular files, and the handle a
// DOOR32.SYS names, used only when it is a connected stream socket.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Opens path for reading without ever blocking: a FIFO, a device or a directory is refused,
// since one could hold open() or read() for ever, and so is a file on /proc or /sys. On
// success fd is a blocking descriptor, close-on-exit; on failure error says why in one line
// (no path, no line end).
bool files_open_regular(const char* path, int& fd, std::string& error);
// Whether files_open_regular could open path, found by opening it once and closing it again,
// nothing read; error says why not.
bool files_can_open(const char* path, std::string& error);
// The same look, waited for at most seconds: a file system whose server stops answering can
// hold the look for ever, so another process or thread makes it and is left behind when the
// bound passes; error then reads "did not answer within N s".
bool files_can_open_within(const char* path, int seconds, std::string& error);
// Up to size bytes of fd from offset, all of them unless the file ends first; got says how
// many. False with error set (one line) on a read error. The one read loop of the files the
// door reads whole or in part: the drop file and the notes file's check.
bool files_read_at(int fd, long long offset, char* bytes, std::size_t size, std::size_t& got,
                   std::string& error);
// The same as a stream for binary reading; nullptr, with error set, when the file cannot be
// used.
std::FILE* files_open_stream(const char* path, std::string& error);
// Where a relative path is read from: false for an absolute path; otherwise true, with
// directory the current directory ending in its separator, or empty and error set when the
// door cannot name it.
bool files_relative_base(std::string_view path, std::string& directory, std::string& error);
// True when fd is a connected stream socket; otherwise error says what it is instead.
bool files_is_caller_socket(int fd, std::string& error);
// Clears bytes in a way the compiler cannot leave out, for a buffer that held a password.
void files_wipe(char* bytes, std::size_t size);
// The file's own name in path: after the last slash, and on Windows also after a backslash or
// a drive's colon.
std::string_view files_base_name(std::string_view path);
