// Opening and reading the files the door reads, and checking the DOOR32.SYS handle, on POSIX
// systems: both take a name or a number from outside and must not let it hold the node or send
// the screen somewhere else.
#include "door/base/files.h"
#include "door/base/files_posix.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a descriptor or name stands for, for the sysop's line.
std::string files_kind(mode_t mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a pipe or FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

}  // namespace

bool files_open_regular(const char* path, int& fd, std::string& error)
{
    fd = -1;
    // A look before the open keeps devices closed: opening one can act (a serial line raises
    // its modem lines, a tape rewinds on close). The fstat after it is the check that counts,
    // since the name may change between the two.
    struct stat info {};
    if (stat(path, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = files_kind(info.st_mode) + ", not a regular file";
        return false;
    }
    // O_NONBLOCK: a FIFO put there after the look must not hold open() until a writer comes.
    int opened = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (opened < 0) {
        error = std::strerror(errno);
        return false;
    }
    int failed = fstat(opened, &info) != 0 ? errno : 0;
    if (failed != 0 || !S_ISREG(info.st_mode)) {
        error =
            failed != 0 ? std::strerror(failed) : files_kind(info.st_mode) + ", not a regular file";
        close(opened);
        return false;
    }
    if (files_kernel_made(opened)) {
        error = "a file the kernel makes as it is read (/proc, /sys), not a regular file";
        close(opened);
        return false;
    }
    int flags = fcntl(opened, F_GETFL);
    if (flags >= 0)
        fcntl(opened, F_SETFL, flags & ~O_NONBLOCK);
    fd = opened;
    return true;
}

bool files_read_at(int fd, long long offset, char* bytes, std::size_t size, std::size_t& got,
                   std::string& error)
{
    got = 0;
    while (got < size) {
        ssize_t n = pread(fd, bytes + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::FILE* files_open_stream(const char* path, std::string& error)
{
    int fd = -1;
    if (!files_open_regular(path, fd, error))
        return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        close(fd);
    }
    return file;
}

bool files_is_caller_socket(int fd, std::string& error)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = "not open";
        return false;
    }
    if (!S_ISSOCK(info.st_mode)) {
        error = files_kind(info.st_mode) + ", not a socket";
        return false;
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
        error = "a socket, but not a stream socket";
        return false;
    }
    sockaddr_storage peer{};
    socklen_t peer_size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
        error = "a stream socket with no peer connected";
        return false;
    }
    return true;
}

bool files_relative_base(std::string_view path, std::string& directory, std::string& error)
{
    if (!path.empty() && path.front() == '/')
        return false;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr) {
        error = std::strerror(errno);
        return true;
    }
    directory = here;
    if (directory.back() != '/')
        directory += '/';
    return true;
}

void files_wipe(char* bytes, std::size_t size)
{
    // Stores through a volatile pointer are made whether or not the bytes are read again, and
    // every compiler on every Unix keeps them.
    volatile char* at = bytes;
    for (std::size_t i = 0; i < size; ++i)
        at[i] = 0;
}

std::string_view files_base_name(std::string_view path)
{
    return path.substr(path.rfind('/') + 1);
}
