// Loopback TCP connections for tests that play the BBS: a listener on 127.0.0.1 on a port
// the kernel picks, and a connected pair made through one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A listening socket on 127.0.0.1, its address in address; -1 on failure.
inline int loopback_listen(int backlog, sockaddr_in& address)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return -1;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* at = reinterpret_cast<sockaddr*>(&address);
    if (bind(listener, at, size) != 0 || listen(listener, backlog) != 0 ||
        getsockname(listener, at, &size) != 0) {
        close(listener);
        return -1;
    }
    return listener;
}

// A client connected to address; -1 on failure.
inline int loopback_connect(const sockaddr_in& address)
{
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0 &&
        connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        client = -1;
    }
    return client;
}

// A connected pair: the caller's end and the end the door gets. False on failure.
inline bool loopback_pair(int& client, int& server)
{
    sockaddr_in address{};
    int listener = loopback_listen(1, address);
    client = listener < 0 ? -1 : loopback_connect(address);
    server = client < 0 ? -1 : accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (listener >= 0)
        close(listener);
    return client >= 0 && server >= 0;
}
