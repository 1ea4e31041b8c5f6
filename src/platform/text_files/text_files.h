#pragma once

// The open text files, for the start and the end of a run; platform/text_file.h is what the
// logic calls.

#include <string>

// Forgets every file, so that no handle of an earlier run reaches a file of this one; the files
// still open at the orderly end are closed then, with all that was written kept.
void ResetTextFiles();

// A file the run plays or records besides its text files, with what it is to the user ("the
// scene that RODAZIRO_SIM_RX plays"): no text file created in the run may be it. Only a regular
// file counts; a device such as /dev/null is shared without harm.
void NoteRunFile(const std::string& path, const std::string& role);

// Whether both paths name the same regular file (device and inode).
bool SameRegularFile(const std::string& first, const std::string& second);
