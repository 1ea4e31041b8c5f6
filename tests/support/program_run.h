#pragma once

#include <string>
#include <utility>
#include <vector>

// Runs the rodaziro program itself, as a user would: arguments, standard input from a file,
// environment settings on top of RODAZIRO_CLOCK=fast.
struct ProgramResult {
    int status;  // exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

ProgramResult RunRodaziro(const std::vector<std::string>& arguments, const std::string& input,
                          const Environment& environment = {});
