// Who sits at the console and whether their terminal reads UTF-8, learnt without the C
// library's locale data or its name services, so a door copied onto any system of its kind,
// or into an empty root, sees the same as on the machine it was built on.
#pragma once

// The login name of the user at the console; "" if none. The text stays valid until the next
// call. On POSIX: LOGNAME, else USER, else the first /etc/passwd entry with the process's
// user id, read directly.
const char* identity_login_name();
// Whether the console is UTF-8. On POSIX: the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty names the locale, and its codeset (after the dot, before any @modifier) is
// UTF-8 or utf8 in any case. "C", "POSIX", a name without that codeset or none: not UTF-8.
bool identity_console_utf8();
