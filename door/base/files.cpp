// What opening the door's files comes to on every platform, over the platform's own opening
// (files_*.cpp).
#include "door/base/files.h"

bool files_can_open(const char* path, std::string& error)
{
    std::FILE* file = files_open_stream(path, error);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}
