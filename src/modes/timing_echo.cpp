#include "modes/timing_echo.h"
