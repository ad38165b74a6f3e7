// The look at whether a file can be opened, bounded in time, on Windows: a thread makes it, so
// a network share whose server stops answering holds that thread, never the door or the
// caller's line; past the bound its open is cancelled and it is left to end on its own.
#include "door/base/files.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// The one look of a run. Program-wide and with no destructor, so a thread left behind never
// writes into storage that has gone, not even while the door exits; the door looks once and
// reads the answer only when the thread has ended.
struct files_look_state {
    char path[4096];  // the file looked at, NUL-terminated
    bool can_open;    // the answer
    char error[512];  // why not, NUL-terminated
};
files_look_state files_look;

DWORD WINAPI files_look_thread(LPVOID)
{
    std::string error;
    files_look.can_open = files_can_open(files_look.path, error);
    std::snprintf(files_look.error, sizeof files_look.error, "%s", error.c_str());
    return 0;
}

}  // namespace

bool files_can_open_within(const char* path, int seconds, std::string& error)
{
    int length = std::snprintf(files_look.path, sizeof files_look.path, "%s", path);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof files_look.path)
        return files_can_open(path, error);
    HANDLE thread = CreateThread(nullptr, 0, files_look_thread, nullptr, 0, nullptr);
    if (thread == nullptr)
        return files_can_open(path, error);
    if (WaitForSingleObject(thread, static_cast<DWORD>(seconds) * 1000) != WAIT_OBJECT_0) {
        // The redirector gives up on a lost server only after a minute or more; the exit
        // would wait for the open in that thread, so it is asked to give up now.
        CancelSynchronousIo(thread);
        CloseHandle(thread);
        char text[64];
        std::snprintf(text, sizeof text, "did not answer within %d s", seconds);
        error = text;
        return false;
    }
    CloseHandle(thread);
    error = files_look.error;
    return files_look.can_open;
}
