// The goto command.
#include "corvel.h"
