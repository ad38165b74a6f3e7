// The run: the entry the host calls, and the reading of its parameters. The run's state is
// run/state.h's, the screens it ends on run/screens.h's.
#pragma once

#include "run/state.h"

#include <cstdint>

[[noreturn]] void run_plugin(int argc, char** argv);
// The decimal number at the start of text, kept to 16 bits as the run's parameters are; what
// follows the digits is ignored, and text with none reads as 0.
std::int16_t run_parameter(const char* text);
