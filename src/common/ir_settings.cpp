/*
 * Defines the shared settings record and resets it by assigning a value-initialised one.
 */
#include "common/ir_settings.h"

IrSettings irSettings;

void ResetIrSettings() { irSettings = IrSettings{}; }
