/*
 * Turns key names and strings of binary digits into remotes whose codes SonyLircCode works out;
 * the digit helper also builds the patterns that a test looks up.
 */
#pragma once

// Remotes made in memory, as the service holds them after loading their files.

#include <string>
#include <utility>
#include <vector>

#include "daemon/remotes.h"
#include "sony/sony_notation.h"

// Digits fill the pattern from index 1, so "01" sets bit[2].
inline BitPattern BitsOfDigits(const std::string& digits) {
    BitPattern bits{};
    for (size_t index = 0; index < digits.size(); ++index) {
        bits.bit[index + 1] = digits[index] == '1' ? 1 : 0;
    }
    return bits;
}

inline Remote MakeRemote(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& keys) {
    // The first key's digits set the width for every key; without keys it is 12.
    int bitCount = keys.empty() ? 12 : static_cast<int>(keys.front().second.size());
    Remote remote{name, name + ".sny", bitCount, {}};
    for (const auto& [keyName, digits] : keys) {
        BitPattern bits = BitsOfDigits(digits);
        remote.keys.push_back({keyName, bits, SonyLircCode(bits, bitCount)});
    }
    return remote;
}
