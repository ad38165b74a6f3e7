// Looking into a pipe without taking, on a Unix with no call for it: none can, so a piped input
// is read as a terminal is, and the bytes after a key are the door's.
#include "door/channel/state.h"

bool channel_open_peek()
{
    return false;
}

ssize_t channel_look_pipe()
{
    return 0;
}
