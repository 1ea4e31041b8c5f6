#pragma once

// The folder that sny decode --split writes its messages into. It holds the message files and a
// marker naming them, so that the next split into it removes exactly those and never mixes two
// runs; a folder holding anything else is refused, and no file is ever written through a link.

#include <string>

struct SplitFolder {
    std::string path;
    int folder = -1;  // descriptors, -1 when not open
    int marker = -1;
};

// "message-001.txt" for 1: the names a split gives its files.
std::string SplitFileName(int number);

// Opens the folder, made when missing, and empties it of an earlier split's files. False, with
// the reason, for a folder that holds any other file (a link too) or that cannot be used.
bool OpenSplitFolder(const std::string& path, SplitFolder& split, std::string& error);

// Creates the file new in the folder, lists it in the marker and writes text. False, with the
// reason, when that fails: also when something of that name is there already.
bool WriteSplitFile(SplitFolder& split, const std::string& name, const std::string& text,
                    std::string& error);

void CloseSplitFolder(SplitFolder& split);
