// Start-up, switches and the message table.
#include "corvel.h"
