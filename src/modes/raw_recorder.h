#pragma once

// Menu entry 4: raw timings recorded per key into a raw timing file.
void RecordRawMessages();
