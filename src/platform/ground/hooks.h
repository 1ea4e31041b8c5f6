#pragma once

#include <cstdlib>

// The functions that parts register with the ground, kept in registration order: a function
// registered twice is kept once. The room is fixed, since every part registers at most one or
// two; a part added without room for it stops the program at once instead of being forgotten.
template <int Room>
class Hooks {
  public:
    void Add(void (*hook)()) {
        for (int index = 0; index < count; ++index) {
            if (hooks[index] == hook) {
                return;
            }
        }
        if (count == Room) {
            std::abort();
        }
        hooks[count++] = hook;
    }

    void Clear() { count = 0; }

    void RunInOrder() const {
        for (int index = 0; index < count; ++index) {
            hooks[index]();
        }
    }

    // Teardown: the reverse of registration.
    void RunInReverse() const {
        for (int index = count; index > 0; --index) {
            hooks[index - 1]();
        }
    }

  private:
    void (*hooks[Room])() = {};
    int count = 0;
};
