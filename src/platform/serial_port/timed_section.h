#pragma once

// How a timed section stays as close to uninterrupted as a process may get.

// "Interrupts disabled" for a process on Linux: as close to uninterrupted as it may get.
void SerialDevicesEnterTimedSection();
void SerialDevicesLeaveTimedSection();

// Called on every device access: keeps the real-time priority within the kernel's budget, so
// that the kernel never has to throttle a long section.
void ReviewTimedSection();

// Ends a section still running, unlocks memory and forgets everything learnt, for the next run.
void EndTimedSections();

// Whether timed sections rise to real-time priority where that is permitted; for the run.
void AllowRealTimeSections(bool allowed);
