#include "modes/receiver_test.h"
