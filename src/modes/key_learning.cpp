#include "modes/key_learning.h"
