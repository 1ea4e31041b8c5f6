/*
 * Splits the bits into fields and packs those with the other overload.
 */
#include "sony/sony_scancode.h"

#include "sony/sony_notation.h"

uint32_t SonyScancode(const BitPattern& bits, int bitCount) {
    return SonyScancode(SonyFieldsOfBits(bits, bitCount));
}
