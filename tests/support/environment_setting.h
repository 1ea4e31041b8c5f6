/*
 * Changes a variable in this process's own environment and, on destruction, puts back what stood
 * before, telling an unset variable from one set to empty text.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable (or removes it, for nullopt) for the length of a test.
class EnvironmentSetting {
  public:
    EnvironmentSetting(const char* name, std::optional<std::string> value) : name(name) {
        // Copied before the change, since setenv and unsetenv may invalidate the text getenv
        // points to.
        const char* old = std::getenv(name);
        if (old != nullptr) {
            saved = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~EnvironmentSetting() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    EnvironmentSetting(const EnvironmentSetting&) = delete;
    EnvironmentSetting& operator=(const EnvironmentSetting&) = delete;

  private:
    // Held as a pointer, so the name must outlive the object, as a string literal does.
    const char* name;
    std::optional<std::string> saved;
};
