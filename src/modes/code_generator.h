#pragma once

// Menu entry 8: codes from patterns of fixed and counted bits, sent and saved as keys.
void GenerateSonyCodes();
