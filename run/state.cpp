// The one instance of the run's state; only run_plugin and the preview write the parameters.
#include "run/state.h"

std::int16_t run_style;
std::int16_t run_delay;
std::int16_t run_sensitivity;
char run_path[path_size];
char run_message[message_size];
