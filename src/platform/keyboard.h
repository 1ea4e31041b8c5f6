#pragma once

// Keys are characters: Enter 13, Backspace 8, Escape 27; cursor and function keys come as 0
// followed by the PC scan code. Once the input has ended for good a key is reported waiting, and
// reading it ends the program in the orderly way, so that no loop can wait for ever.
bool KeyAvailable();
// Whether a key that was typed is waiting: as KeyAvailable, but the end of the input is none.
bool TypedKeyWaiting();
char ReadKey();
