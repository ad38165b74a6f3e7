// Who runs the door at the console and what its console takes: the login name a local run
// greets, and whether the console's charset is UTF-8. Each platform answers in its own file
// (identity_posix.cpp, identity_windows.cpp).
#pragma once

// The login name of the user running the door, or "" when none can be found.
const char* identity_login_name();
// Whether the console takes UTF-8.
bool identity_console_utf8();
