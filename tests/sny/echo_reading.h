#pragma once

// The codes the program's Sony echo (menu entry 5) shows for some light: the program's own
// capture and decoder as the judge of light that another tool made.

#include <string>
#include <vector>

// Each code shown, once for every message the echo took, in order; `light` is pulse/space text.
std::vector<std::string> EchoedCodes(const std::string& light, int bitCount);
