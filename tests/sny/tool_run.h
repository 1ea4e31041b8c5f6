#pragma once

#include <string>
#include <vector>

// Runs a program (sny, rodaziro or one of the Linux IR tools) in a folder, standard input from a
// text, as a user would from a shell.
struct ToolResult {
    int status;  // exit status, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

ToolResult RunTool(const std::vector<std::string>& command, const std::string& folder,
                   const std::string& input = "",
                   const std::vector<std::pair<std::string, std::string>>& environment = {});

inline const std::string SnyBinary = SNY_BINARY;
