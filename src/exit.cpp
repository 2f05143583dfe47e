// The exit command.
#include "corvel.h"
