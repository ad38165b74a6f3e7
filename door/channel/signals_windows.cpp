// The console's control events on Windows: Ctrl-C and Ctrl-Break end the run as SIGINT does on
// other systems, closing the window, logging off and shutting down as SIGTERM. The handler runs
// on a thread of its own; it only records and sends a byte to the loopback wake socket, which
// every wait watches. Nothing here acts on the console or the socket.
#include "door/channel/state.h"

#include <csignal>

volatile std::sig_atomic_t channel_caught = 0;

namespace {

// The wake socket's address, for the handler to send to.
sockaddr_in channel_wake_address{};
volatile SOCKET channel_wake_send = INVALID_SOCKET;

BOOL WINAPI channel_on_control(DWORD event)
{
    bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
                   event == CTRL_SHUTDOWN_EVENT;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closing)
        return FALSE;
    channel_caught = closing ? SIGTERM : SIGINT;
    SOCKET wake = channel_wake_send;
    if (wake != INVALID_SOCKET) {
        char byte = 1;
        sendto(wake, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&channel_wake_address),
               sizeof channel_wake_address);
    }
    // Windows ends the process once the handler of a closing console returns: the run clears
    // the screen and exits meanwhile, and Windows stops waiting after a few seconds anyway.
    if (closing)
        Sleep(10000);
    return TRUE;
}

}  // namespace

void channel_catch_signals()
{
    channel_caught = 0;
    int size = sizeof channel_wake_address;
    if (getsockname(channel_link.wake, reinterpret_cast<sockaddr*>(&channel_wake_address),
                    &size) == 0)
        channel_wake_send = channel_link.wake;
    SetConsoleCtrlHandler(channel_on_control, TRUE);
}

void channel_restore_signals()
{
    SetConsoleCtrlHandler(channel_on_control, FALSE);
    channel_wake_send = INVALID_SOCKET;
}

bool channel_woken()
{
    char bytes[64];
    u_long waiting = 0;
    while (ioctlsocket(channel_link.wake, FIONREAD, &waiting) == 0 && waiting > 0 &&
           recv(channel_link.wake, bytes, sizeof bytes, 0) > 0) {
    }
    if (channel_link.wake_event != nullptr)
        ResetEvent(channel_link.wake_event);
    return channel_caught != 0;
}

bool channel_go_on()
{
    return channel_caught == 0;
}

int channel_signal()
{
    return channel_caught;
}
