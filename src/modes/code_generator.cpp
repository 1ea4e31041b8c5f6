#include "modes/code_generator.h"
