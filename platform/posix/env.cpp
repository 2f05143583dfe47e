// The environment table starts as a copy of the inherited environment.
#include <unistd.h>

#include "posix.h"
#include "rt.h"

namespace rt_posix {

void env_init() {
    for (char** e = environ; e && *e; ++e)
        rt::putenv(*e);
}

} // namespace rt_posix
