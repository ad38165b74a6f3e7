// The console's user and charset on POSIX systems: the password database and the locale.
#include "door/base/identity.h"

#include <clocale>
#include <cstring>

#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

const char* identity_login_name()
{
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* login = getlogin();
    return login != nullptr ? login : "";
}

// The locale is read for its charset only; LC_CTYPE goes back to "C" so the plug-in's
// character tests see plain ASCII whatever the sysop's locale.
bool identity_console_utf8()
{
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr)
        utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}
