// Drop files: not read yet.
#include "door/dropfile.h"

// Refuses any path without opening it; main then logs error and exits with status 1 before the
// channel starts.
bool dropfile_read(const char* path, caller_info& caller, std::string& error)
{
    caller = caller_info{};
    error = std::string(path) + ": drop files are not supported yet";
    return false;
}

bool dropfile_parse(const char*, const char*, std::size_t, caller_info& caller, std::string& error)
{
    // Reset even though the call fails, so no earlier caller's fields remain.
    caller = caller_info{};
    error = "drop files are not supported yet";
    return false;
}
