#pragma once

// The open text files, for the start and the end of a run; platform/text_file.h is what the
// logic calls.

// Forgets every file, so that no handle of an earlier run reaches a file of this one.
void ResetTextFiles();

// Closes every file still open, with all that was written kept.
void CloseAllTextFiles();
