// A stand-in Windows BBS for the door's tests under wine: it accepts one caller on loopback,
// writes the drop file with the caller's socket in it and starts the door with that socket
// inherited, as WWIV, Mystic and GameSrv do; --duplicate hands over an inheritable duplicate of
// the handle instead, as EleBBS and Mystic's server do; --kill=MS terminates the door MS
// milliseconds after its start, as Synchronet does 5 s after a hang-up and GameSrv at once.
// After the door it goes on using the socket and tells the caller, in one line, how it found it.
//
//   bbs.exe [--duplicate] [--kill=MS] DIR DOOR.EXE [ARG...]
//
// Prints "port N" once it listens and "door exit N" at the end, on standard output. DIR holds
// DOOR32.IN, which is written to DIR\DOOR32.SYS with each "@H" replaced by the handle; the
// door runs in DIR.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string bbs_quoted(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    for (char c : arg)
        quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return quoted + "\"";
}

bool bbs_write_dropfile(const std::string& dir, unsigned long long handle)
{
    std::ifstream in(dir + "\\DOOR32.IN", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    for (std::size_t at; (at = text.find("@H")) != std::string::npos;)
        text.replace(at, 2, std::to_string(handle));
    std::ofstream out(dir + "\\DOOR32.SYS", std::ios::binary);
    out << text;
    return out.good();
}

// How the socket was left: TCP_NODELAY as the BBS had it (off), blocking (a receive with a
// short time-out waits it out instead of failing at once), and still connected (this line
// reaches the caller).
void bbs_report(SOCKET s, DWORD door_exit)
{
    int nodelay = 0;  // wine fills in one byte of it
    int size = sizeof nodelay;
    getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&nodelay), &size);
    DWORD timeout = 300;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout);
    char byte = 0;
    int got = recv(s, &byte, 1, MSG_PEEK);
    int error = got < 0 ? WSAGetLastError() : 0;
    const char* blocking = error == WSAETIMEDOUT ? "yes" : error == WSAEWOULDBLOCK ? "no" : "?";
    char line[128];
    std::snprintf(line, sizeof line, "[bbs] door exit %lu, nodelay %d, blocking %s\r\n",
                  door_exit, nodelay, blocking);
    send(s, line, static_cast<int>(std::strlen(line)), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 1;
    bool duplicate = argc > 1 && std::strcmp(argv[1], "--duplicate") == 0;
    if (duplicate)
        ++first;
    DWORD kill_ms = INFINITE;
    if (argc > first && std::strncmp(argv[first], "--kill=", 7) == 0)
        kill_ms = static_cast<DWORD>(std::atol(argv[first++] + 7));
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: bbs.exe [--duplicate] [--kill=MS] DIR DOOR.EXE [ARG...]\n");
        return 2;
    }
    std::string dir = argv[first];
    _setmode(_fileno(stdout), _O_BINARY);  // "\n" as the Linux side reads lines
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 3;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 3;
    std::printf("port %u\n", ntohs(address.sin_port));
    std::fflush(stdout);
    SOCKET caller = accept(listener, nullptr, nullptr);
    closesocket(listener);
    if (caller == INVALID_SOCKET)
        return 3;
    HANDLE handed = reinterpret_cast<HANDLE>(caller);
    if (duplicate) {
        SetHandleInformation(handed, HANDLE_FLAG_INHERIT, 0);
        if (!DuplicateHandle(GetCurrentProcess(), handed, GetCurrentProcess(), &handed, 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            return 3;
    }
    if (!bbs_write_dropfile(dir, reinterpret_cast<unsigned long long>(handed)))
        return 3;
    std::string command;
    for (int i = first + 1; i < argc; ++i)
        command += (command.empty() ? "" : " ") + bbs_quoted(argv[i]);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION door{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &start, &door))
        return 4;
    if (WaitForSingleObject(door.hProcess, kill_ms) == WAIT_TIMEOUT) {
        TerminateProcess(door.hProcess, 2112);
        WaitForSingleObject(door.hProcess, INFINITE);
    }
    DWORD door_exit = 0;
    GetExitCodeProcess(door.hProcess, &door_exit);
    CloseHandle(door.hProcess);
    CloseHandle(door.hThread);
    if (duplicate)
        CloseHandle(handed);
    bbs_report(caller, door_exit);
    std::printf("door exit %lu\n", door_exit);
    std::fflush(stdout);
    closesocket(caller);
    WSACleanup();
    return 0;
}
