// The environment table starts as a copy of the inherited environment.
#include <unistd.h>

#include "posix.h"
#include "rtcommon.h"

namespace rt_posix {

void env_init() {
    for (char** e = environ; e && *e; ++e)
        rt_common::env_append(*e);
}

} // namespace rt_posix
