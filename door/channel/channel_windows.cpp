// The channel's start and stop on Windows: the caller's socket (adopted where Winsock does not
// know the inherited handle) or the console, the modes a run needs on them, the pause's timer,
// and putting all of it back. The socket is the BBS's too: the door never shuts it down, puts
// back the options and blocking mode it changed, and closes only a descriptor of its own. The
// control events are signals_windows.cpp's, writes output_windows.cpp's, keys keys.cpp's.
#include "door/channel/state.h"

#include "door/base/files_windows.h"
#include "door/base/standard.h"

#include <mmsystem.h>
#include <ws2tcpip.h>

#include <mstcpip.h>

#include <string>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef DISABLE_NEWLINE_AUTO_RETURN
#define DISABLE_NEWLINE_AUTO_RETURN 0x0008
#endif

channel_state channel_link{};

long long channel_now_ms()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart / (frequency.QuadPart / 1000);
}

namespace {

// A UDP socket bound to loopback, which the control handler sends to; an event signalled when
// it has a byte lets the console's waits watch it too. It is the door's own socket, so an
// event selection on it touches nothing of the BBS's.
bool channel_make_wake(std::string& error)
{
    channel_link.wake = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_NO_HANDLE_INHERIT);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (channel_link.wake == INVALID_SOCKET ||
        bind(channel_link.wake, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "cannot make the wake socket (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    channel_link.wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (channel_link.wake_event != nullptr)
        WSAEventSelect(channel_link.wake, channel_link.wake_event, FD_READ);
    return true;
}

// A high-resolution timer ends a pause when it was asked to (Windows 10 1803 on); elsewhere
// the timer tick goes to 1 ms for the run, instead of the 15.6 ms that would make a sweep of
// 50 ms frames run a quarter slow.
void channel_make_timer()
{
    channel_link.timer = CreateWaitableTimerExW(nullptr, nullptr,
                                                CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                                TIMER_ALL_ACCESS);
    channel_link.timer_exact = channel_link.timer != nullptr;
    if (channel_link.timer == nullptr) {
        timeBeginPeriod(1);
        channel_link.timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }
}

// Nagle would hold a small frame until the previous one is acknowledged; the pause after a
// frame must start when the frame has left. A door the BBS terminates cannot put it back: the
// BBS then sends without Nagle's delay, which costs it nothing but a few more packets. Blocking
// mode cannot be read on Windows; every BBS hands a door a blocking socket, and each send makes
// it non-blocking for its own call only (output_windows.cpp).
void channel_socket_modes()
{
    SOCKET s = channel_link.socket;
    int value = 0;
    int size = sizeof value;
    if (getsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &size) == 0 &&
        value == 0) {
        int on = 1;
        if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on) == 0)
            channel_link.nodelay_saved = 0;
    }
    TCP_INFO_v0 info{};
    DWORD version = 0;
    DWORD got = 0;
    channel_link.out_tcp = WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info,
                                    &got, nullptr, nullptr) == 0;
}

// Raw keys and ANSI output on a console; a caller's keys never raise a control event, the
// sysop's at the console keep Ctrl-C. Code page 437 for the door's bytes unless the console
// is in UTF-8 already.
void channel_console_modes()
{
    HANDLE in = channel_link.in_handle;
    HANDLE out = channel_link.out_handle;
    DWORD mode = 0;
    if (GetConsoleMode(in, &mode)) {
        channel_link.in_console = true;
        channel_link.in_mode_saved = mode;
        DWORD raw = mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT |
                                                ENABLE_WINDOW_INPUT);
        if (channel_link.console)
            raw |= ENABLE_PROCESSED_INPUT;
        channel_link.in_mode_set = SetConsoleMode(in, raw) != 0;
    } else {
        // A pipe that cannot be looked into (wine's stand-in for a Linux pipe) is read as a
        // file is: each read waits for its byte.
        DWORD available = 0;
        channel_link.in_pipe = GetFileType(in) == FILE_TYPE_PIPE &&
                               PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr);
    }
    if (GetConsoleMode(out, &mode)) {
        channel_link.out_mode_saved = mode;
        channel_link.out_mode_set =
            SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT |
                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                    DISABLE_NEWLINE_AUTO_RETURN) != 0;
        UINT cp = GetConsoleOutputCP();
        if (cp != CP_UTF8 && cp != 437 && SetConsoleOutputCP(437))
            channel_link.out_cp_saved = cp;
    }
}

}  // namespace

bool channel_start(const channel_options& options, std::string& error)
{
    channel_start_common(options);
    // The preview reads Ctrl-C as its own key; Windows has no Ctrl-Z or Ctrl-\ to keep.
    channel_link.console = options.console && !options.interrupt_key;
    channel_link.socket = INVALID_SOCKET;
    channel_link.wake = INVALID_SOCKET;
    if (!files_winsock_start(error) || !channel_make_wake(error)) {
        if (channel_link.wake != INVALID_SOCKET)
            closesocket(channel_link.wake);
        return false;
    }
    if (options.in_fd > standard_error_fd) {
        channel_link.socket = files_caller_socket(
            static_cast<unsigned long>(static_cast<unsigned>(options.in_fd)),
            channel_link.adopted, error);
        if (channel_link.socket == INVALID_SOCKET) {
            closesocket(channel_link.wake);
            return false;
        }
        channel_socket_modes();
    } else {
        channel_link.in_handle = GetStdHandle(STD_INPUT_HANDLE);
        channel_link.out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
        channel_console_modes();
    }
    channel_make_timer();
    channel_catch_signals();
    channel_link.started = true;
    return true;
}

void channel_stop()
{
    if (!channel_link.started)
        return;
    channel_link.started = false;
    channel_restore_signals();
    if (channel_link.socket != INVALID_SOCKET) {
        SOCKET s = channel_link.socket;
        if (channel_link.nodelay_saved >= 0)
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<const char*>(&channel_link.nodelay_saved),
                       sizeof channel_link.nodelay_saved);
        // Only the door's own descriptor; the BBS's goes on, with the connection, after the door.
        if (channel_link.adopted)
            closesocket(s);
        channel_link.socket = INVALID_SOCKET;
    }
    if (channel_link.in_mode_set)
        SetConsoleMode(channel_link.in_handle, channel_link.in_mode_saved);
    if (channel_link.out_mode_set)
        SetConsoleMode(channel_link.out_handle, channel_link.out_mode_saved);
    if (channel_link.out_cp_saved != 0)
        SetConsoleOutputCP(channel_link.out_cp_saved);
    if (channel_link.timer != nullptr)
        CloseHandle(channel_link.timer);
    if (!channel_link.timer_exact)
        timeEndPeriod(1);
    closesocket(channel_link.wake);
    if (channel_link.wake_event != nullptr)
        CloseHandle(channel_link.wake_event);
}
