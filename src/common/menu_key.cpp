#include "common/menu_key.h"

#include "common/ir_settings.h"
#include "platform/keyboard.h"

char ReadMenuKey() {
    char key = 0;
    if (!KeyAvailable()) {
        key = ReadKey();
    } else {
        do {
            key = ReadKey();
        } while (KeyAvailable() && key == irSettings.lastKey);
    }
    irSettings.lastKey = key;
    return key;
}
