// The caller record now lives in door/caller/caller.h; this name stays only for the screen
// writer's header and the wire-bytes benchmark, which still include it by the old path.
#pragma once

#include "door/caller/caller.h"
