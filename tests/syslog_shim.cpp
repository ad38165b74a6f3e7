// Stands in for the log daemon's address in end-to-end tests, preloaded into the real door: a
// connect to /dev/log goes to the socket the test binds at the path in KESTRUNE_TEST_SYSLOG
// instead, so the test reads the door's real datagrams without a daemon or root. Every other
// connect passes through. The door itself reads no such variable.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

extern "C" int connect(int fd, const sockaddr* address, socklen_t size)
{
    using connect_function = int (*)(int, const sockaddr*, socklen_t);
    static auto real_connect = reinterpret_cast<connect_function>(dlsym(RTLD_NEXT, "connect"));
    if (real_connect == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const char* path = std::getenv("KESTRUNE_TEST_SYSLOG");
    const auto* unix_address = reinterpret_cast<const sockaddr_un*>(address);
    if (path == nullptr || address == nullptr || address->sa_family != AF_UNIX ||
        std::strcmp(unix_address->sun_path, "/dev/log") != 0)
        return real_connect(fd, address, size);
    sockaddr_un test{};
    test.sun_family = AF_UNIX;
    std::snprintf(test.sun_path, sizeof test.sun_path, "%s", path);
    return real_connect(fd, reinterpret_cast<const sockaddr*>(&test), sizeof test);
}
