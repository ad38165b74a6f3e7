// The standard handles on Windows: a handle the door was started without is NULL, which no file
// the door opens can take, and the console positions the cursor once it takes ANSI sequences.
#include "door/base/standard.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

void standard_fill_descriptors()
{
}

// Windows raises no signal for a failed write.
void standard_ignore_write_signals()
{
}

// A console that refuses ENABLE_VIRTUAL_TERMINAL_PROCESSING (before Windows 10) would show the
// codes as text, so it gets the plain screen.
bool standard_output_positions()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode))
        return false;
    if (!SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    SetConsoleMode(out, mode);
    const char* term = std::getenv("TERM");
    return !(term != nullptr && std::strcmp(term, "dumb") == 0);
}
