#pragma once

// Menu entry 5: Sony messages received, shown and sent back on a key press.
void EchoSonyMessages();
