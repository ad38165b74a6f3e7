// What Windows adds to files.h: the caller's socket as the door can use it, for the channel.
#pragma once

#include <winsock2.h>

#include <string>

// Winsock for the door, started once; it ends with the process.
bool files_winsock_start(std::string& error);
// The SOCKET a DOOR32.SYS names, as the door can use it: the handle itself where Winsock knows
// it; where Winsock says it is no socket (wine refuses sockets its process did not make), the
// door's own descriptor of it, made with WSADuplicateSocket for the door's own process, and own
// is set: the door closes that one, and only that one, when done. INVALID_SOCKET with error
// set when the handle is no socket at all.
SOCKET files_caller_socket(unsigned long handle, bool& own, std::string& error);
