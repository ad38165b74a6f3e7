// Who sits at the console and what their terminal reads, learnt from the environment and the
// system's own files without the C library's locale data or its name services, so a door
// copied onto any Linux, or into an empty root, sees the same as on the machine it was built on.
#pragma once

// The login name: LOGNAME, else USER, else the first /etc/passwd entry with the process's
// user id, read directly; "" if none. The text stays valid until the next call.
const char* identity_login_name();
// Whether the console is UTF-8: the first of LC_ALL, LC_CTYPE and LANG that is set and not
// empty names the locale, and its codeset (after the dot, before any @modifier) is UTF-8 or
// utf8 in any case. "C", "POSIX", a name without that codeset or none at all: not UTF-8.
bool identity_console_utf8();
