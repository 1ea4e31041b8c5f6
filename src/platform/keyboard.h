#pragma once

// Keys are characters: Enter 13, Backspace 8, Escape 27; cursor and function keys come as 0
// followed by the PC scan code. Once the input has ended for good a key is reported waiting, and
// reading it ends the program in the orderly way, so that no loop can wait for ever.
// KeyAvailable is inline (platform/terminal/keyboard_check.h): a capture asks it in every sample
// while it waits for light.
inline bool KeyAvailable();
// Whether a key that was typed is waiting: as KeyAvailable, but the end of the input is none.
bool TypedKeyWaiting();
char ReadKey();

// For a program without a keyboard that serves clients (rodazirod, started with
// PlatformOptions::readsKeyboard false): no key ever comes, and where the logic looks for a key (a
// capture waiting for light with abortOnKey) it finds the program's own work instead, while the
// one wait's sources (the program's sockets among them) are looked at once a millisecond of
// virtual time. SetServiceWorkWaiting says whether there is such work (a client's command, a
// signal the program chose to act on); WaitForServiceWork sleeps in the one wait until there is,
// virtual time brought up to the host's after it.
void SetServiceWorkWaiting(bool waiting);
void WaitForServiceWork();

#include "platform/terminal/keyboard_check.h"
