#include "modes/sony_echo.h"
