// Stands in for the C library's system log in end-to-end tests, preloaded into the real door:
// each message is appended, with the ident and facility of the last openlog, to the file the
// test names in KESTRUNE_TEST_SYSLOG. The door itself reads no such variable.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

const char* shim_ident = "";
int shim_facility = 0;

void shim_append(int priority, const char* format, va_list args)
{
    const char* path = std::getenv("KESTRUNE_TEST_SYSLOG");
    if (path == nullptr)
        return;
    char message[2048];
    std::vsnprintf(message, sizeof message, format, args);
    char line[2200];
    int length = std::snprintf(line, sizeof line, "%s|%d|%d|%s\n", shim_ident, shim_facility,
                               LOG_PRI(priority), message);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (length > 0 && write(fd, line, static_cast<std::size_t>(length)) < 0) {
        // The test sees the line missing.
    }
    close(fd);
}

}  // namespace

extern "C" {

void openlog(const char* ident, int, int facility)
{
    shim_ident = ident != nullptr ? ident : "";
    shim_facility = facility;
}

void closelog() {}

void vsyslog(int priority, const char* format, va_list args)
{
    shim_append(priority, format, args);
}

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    shim_append(priority, format, args);
    va_end(args);
}

// What syslog and vsyslog become when a program is built with _FORTIFY_SOURCE.
[[gnu::format(printf, 3, 0)]] void __vsyslog_chk(int priority, int, const char* format,
                                                 va_list args)
{
    shim_append(priority, format, args);
}

[[gnu::format(printf, 3, 4)]] void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    shim_append(priority, format, args);
    va_end(args);
}
}
