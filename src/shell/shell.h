#pragma once

// The program from start to end: banner, set-up, port probe, timing check, then the remote keypad
// or the main menu. Returns the exit status.
int RunProgram();

// Exit statuses: the calling shell can tell success from the kinds of failure.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitPortError = 1;
inline constexpr int ExitFileError = 1;
inline constexpr int ExitParameterError = 2;
