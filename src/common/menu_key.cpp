/*
 * Reads single keys, folding a held key's waiting repeats together.
 */
#include "common/menu_key.h"

#include "common/ir_settings.h"
#include "platform/keyboard.h"

namespace {

constexpr char ExtendedKeyPrefix = 0;

}  // namespace

char ReadMenuKey() {
    char key = 0;
    if (!KeyAvailable()) {
        key = ReadKey();
    } else {
        // With lastKey 'a' and the typed keys a, a, b waiting, both a's are dropped and b is
        // returned.
        do {
            key = ReadKey();
        } while (TypedKeyWaiting() && key == irSettings.lastKey);
    }
    irSettings.lastKey = key;
    return key;
}

char ReadWholeKey() {
    char key = ReadKey();
    if (key == ExtendedKeyPrefix) {
        ReadKey();
    }
    return key;
}
