// Opening and reading the files the door reads, and checking the DOOR32.SYS handle, on Windows:
// a file is used only when it is a regular file on disk (no directory, device or pipe), and the
// handle only when it is a connected stream socket.
#include "door/base/files.h"

#include "door/base/files_windows.h"

#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace {

std::string files_error_text(DWORD code)
{
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == '.' || text[length - 1] == ' '))
        --length;
    if (length == 0)
        return "error " + std::to_string(code);
    return std::string(text, length);
}

// What a handle stands for, for the sysop's line; empty for a regular file.
std::string files_kind(HANDLE file)
{
    switch (GetFileType(file)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_CHAR:
            return "a device";
        case FILE_TYPE_PIPE:
            return "a pipe";
        default:
            return "a special file";
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return "a special file";
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "a directory";
    return "";
}

}  // namespace

bool files_open_regular(const char* path, int& fd, std::string& error)
{
    fd = -1;
    // A link is followed, as on other systems: what counts is what the handle reaches.
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, to be refused by name.
    HANDLE file = CreateFileA(path, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = files_error_text(GetLastError());
        return false;
    }
    std::string kind = files_kind(file);
    if (!kind.empty()) {
        error = kind + ", not a regular file";
        CloseHandle(file);
        return false;
    }
    int opened = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (opened < 0) {
        error = "no descriptor left";
        CloseHandle(file);
        return false;
    }
    fd = opened;
    return true;
}

bool files_read_at(int fd, long long offset, char* bytes, std::size_t size, std::size_t& got,
                   std::string& error)
{
    got = 0;
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (got < size) {
        OVERLAPPED at{};
        unsigned long long where = static_cast<unsigned long long>(offset) + got;
        at.Offset = static_cast<DWORD>(where);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        std::size_t want = size - got;
        DWORD read = 0;
        if (!ReadFile(file, bytes + got, want > 0x40000000 ? 0x40000000 : static_cast<DWORD>(want),
                      &read, &at)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF)
                break;
            error = files_error_text(code);
            return false;
        }
        if (read == 0)
            break;
        got += read;
    }
    return true;
}

std::FILE* files_open_stream(const char* path, std::string& error)
{
    int fd = -1;
    if (!files_open_regular(path, fd, error))
        return nullptr;
    std::FILE* file = _fdopen(fd, "rb");
    if (file == nullptr) {
        error = "cannot make a stream of it";
        _close(fd);
    }
    return file;
}

bool files_winsock_start(std::string& error)
{
    static int started = -1;  // the result of the one WSAStartup, or -1 before it
    if (started < 0) {
        WSADATA data{};
        started = WSAStartup(MAKEWORD(2, 2), &data);
    }
    if (started != 0)
        error = "Winsock cannot start (error " + std::to_string(started) + ")";
    return started == 0;
}

SOCKET files_caller_socket(unsigned long handle, bool& own, std::string& error)
{
    own = false;
    if (!files_winsock_start(error))
        return INVALID_SOCKET;
    auto given = static_cast<SOCKET>(handle);
    int type = 0;
    int size = sizeof type;
    if (getsockopt(given, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0)
        return given;
    if (WSAGetLastError() != WSAENOTSOCK) {
        error = "not a socket Winsock can use (error " + std::to_string(WSAGetLastError()) + ")";
        return INVALID_SOCKET;
    }
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(given, GetCurrentProcessId(), &info) != 0) {
        error = "not a socket";
        return INVALID_SOCKET;
    }
    // Not inheritable: a program the door might start must not hold the caller's line.
    SOCKET mine = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (mine == INVALID_SOCKET) {
        error = "a socket the door cannot take over (error " + std::to_string(WSAGetLastError()) +
                ")";
        return INVALID_SOCKET;
    }
    own = true;
    return mine;
}

bool files_is_caller_socket(int fd, std::string& error)
{
    bool own = false;
    SOCKET s = files_caller_socket(static_cast<unsigned long>(static_cast<unsigned>(fd)), own,
                                   error);
    if (s == INVALID_SOCKET)
        return false;
    int type = 0;
    int size = sizeof type;
    bool ok = true;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0 ||
        type != SOCK_STREAM) {
        error = "a socket, but not a stream socket";
        ok = false;
    }
    sockaddr_storage peer{};
    int peer_size = sizeof peer;
    if (ok && getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        error = "a stream socket with no peer connected";
        ok = false;
    }
    if (own)
        closesocket(s);  // the door's own descriptor; the BBS's stays open
    return ok;
}

void files_wipe(char* bytes, std::size_t size)
{
    SecureZeroMemory(bytes, size);
}

// BBSes write C:\BBS\NODE1\DOOR32.SYS; both separators work on Windows, and so does "C:NAME".
std::string_view files_base_name(std::string_view path)
{
    return path.substr(path.find_last_of("/\\:") + 1);
}

// A path is absolute from a root (\ or /, a share's \\ too) or from a drive's root (C:\);
// any other is read from the current directory.
bool files_relative_base(std::string_view path, std::string& directory, std::string& error)
{
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!path.empty() && separator(path.front()))
        return false;
    if (path.size() >= 3 && path[1] == ':' && separator(path[2]))
        return false;
    char here[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryA(sizeof here, here);
    if (length == 0 || length >= sizeof here) {
        error = files_error_text(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return true;
    }
    directory.assign(here, length);
    if (!separator(directory.back()))
        directory += '\\';
    return true;
}
