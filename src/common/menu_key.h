#pragma once

// One key without echo, dropping typematic repeats of lastKey that piled up while a message was
// sent: of several waiting keys the last one is taken even when it equals lastKey.
char ReadMenuKey();

// One key without echo, taken whole: of a cursor or function key (0 and a scan code) the scan
// code goes too, so that it is not taken for the next key. Returns the first character.
char ReadWholeKey();
