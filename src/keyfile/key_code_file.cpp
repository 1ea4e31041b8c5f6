#include "keyfile/key_code_file.h"
