#pragma once

// Menu entry 3: raw timings of any remote control in milliseconds, then replayed.
void EchoTimingTest();
