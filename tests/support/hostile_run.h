#pragma once

#include <string>
#include <vector>

#include "support/program_run.h"

// Runs of the program in circumstances a user can make that RunRodaziro does not: standard
// streams closed by the caller, and every file the program writes limited in size, as on a disk
// that fills. Standard output and error are pipes, which the limit does not cut; standard input
// is a file unless piped.
struct RunCircumstances {
    bool inputClosed = false;
    bool inputPiped = false;  // standard input a pipe that gives the input and then ends
    bool outputClosed = false;
    bool errorClosed = false;
    long long fileSizeLimit = -1;  // bytes; -1 for none
};

ProgramResult RunRodaziroIn(const RunCircumstances& circumstances,
                            const std::vector<std::string>& arguments, const std::string& input,
                            const Environment& environment = {});
