// The log's sinks on Windows: a file appended to (by default kestrune.log beside kestrune.exe,
// as door kits keep their logs), the Application event log when the file cannot take a line,
// and standard error. No Windows BBS logs its doors' standard error, and Synchronet's Standard
// I/O doors have it on the caller's pipe, so it is used only when asked.
#include "door/base/log_sink.h"

#include <windows.h>

#include <cstdio>
#include <ctime>

namespace {

HANDLE log_file_handle = INVALID_HANDLE_VALUE;  // open once the first line is written to it
// Doors on other nodes append to the same file: each write is made holding an exclusive lock on
// one byte at 2^62, where no log grows, so that no reader of the log is ever locked out. An
// append-only handle alone is not enough: wine finds the end of the file and then writes there,
// and two doors at once wrote over each other's lines.
constexpr DWORD log_lock_offset_high = 0x40000000;
// A lock is held for one write; one that stays taken longer is no door's, and the line is
// written without it rather than lost.
constexpr ULONGLONG log_lock_wait_ms = 500;

std::string log_tag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "kestrune[%lu]", GetCurrentProcessId());
    return tag;
}

// "2026-12-24 23:58:17 " in local time; empty if the clock cannot say.
std::string log_time()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

// Opens the log file to append, never through a link or other reparse point (one put there
// could aim the lines at any file the BBS's account may write), and only a file on disk.
bool log_open_file(const std::string& path, std::string& error)
{
    // Read access only because LockFileEx asks for it; without FILE_WRITE_DATA every write
    // still goes to the end of the file.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "error " + std::to_string(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = "not a regular file";
        CloseHandle(file);
        return false;
    }
    log_file_handle = file;
    return true;
}

// False when the lock cannot be had: a file system without locks, or one held too long.
bool log_lock(OVERLAPPED& at)
{
    at = OVERLAPPED{};
    at.OffsetHigh = log_lock_offset_high;
    ULONGLONG deadline = GetTickCount64() + log_lock_wait_ms;
    for (;;) {
        if (LockFileEx(log_file_handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                       0, &at))
            return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline)
            return false;
        Sleep(1);
    }
}

}  // namespace

bool log_append_file(const std::string& path, const std::string& body, std::string& error)
{
    if (log_file_handle == INVALID_HANDLE_VALUE && !log_open_file(path, error))
        return false;
    std::string line = log_time() + log_tag() + ": " + body + "\r\n";
    DWORD written = 0;
    OVERLAPPED at{};
    bool locked = log_lock(at);
    bool whole = WriteFile(log_file_handle, line.data(), static_cast<DWORD>(line.size()),
                           &written, nullptr) &&
                 written == line.size();
    if (locked)
        UnlockFileEx(log_file_handle, 0, 1, 0, &at);
    if (whole)
        return true;
    error = "the disk took only part of a line";
    return false;
}

// The event log is a part of Windows, never out of reach: a line it refuses is lost.
bool log_send_system(const std::string& body, std::string&)
{
    HANDLE source = RegisterEventSourceA(nullptr, "kestrune");
    if (source == nullptr)
        return true;
    std::string line = log_tag() + ": " + body;
    const char* strings[1] = {line.c_str()};
    ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
    return true;
}

void log_write_error(const std::string& line)
{
    std::string text = "kestrune: " + line + "\r\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string log_default_file()
{
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path)
        return "";
    std::string file(path, length);
    std::size_t slash = file.find_last_of("\\/");
    return file.substr(0, slash == std::string::npos ? 0 : slash + 1) + "kestrune.log";
}
