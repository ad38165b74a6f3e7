// Ten of these stand for the doors of ten nodes logging to one file at once, for the log test
// (log_test.cpp): each writes COUNT lines through the door's own log, all of them starting when
// the named event EVENT is set.
//
//   log_writer.exe FILE COUNT EVENT
#include "door/base/log.h"

#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    door_log_start(false, argv[1], nullptr, nullptr);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (go == nullptr || WaitForSingleObject(go, 60000) != WAIT_OBJECT_0)
        return 3;
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i)
        door_log("line " + std::to_string(i) + " " + std::string(300 + i % 700, 'x') + " end");
    return 0;
}
