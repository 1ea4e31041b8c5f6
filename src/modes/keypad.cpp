#include "modes/keypad.h"
