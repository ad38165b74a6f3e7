// What files_posix.cpp asks of the file the system picks for it (files_kernel_*.cpp).
#pragma once

// The descriptor's file lies on a filesystem the kernel makes as it is read (/proc, /sys).
bool files_kernel_made(int fd);
