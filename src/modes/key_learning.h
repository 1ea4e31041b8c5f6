#pragma once

// Menu entry 6: the keys of a Sony remote control learned into a key-code file.
void LearnSonyKeys();
