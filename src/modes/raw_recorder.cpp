#include "modes/raw_recorder.h"
