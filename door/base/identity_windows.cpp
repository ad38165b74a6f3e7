// The console's user and charset on Windows: the account's name, and the console's output code
// page (65001 is UTF-8).
#include "door/base/identity.h"

#include <windows.h>

const char* identity_login_name()
{
    static char name[257];
    DWORD size = sizeof name;
    if (!GetUserNameA(name, &size))
        name[0] = '\0';
    return name;
}

bool identity_console_utf8()
{
    return GetConsoleOutputCP() == CP_UTF8;
}
