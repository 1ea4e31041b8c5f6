#pragma once

// One key without echo, dropping typematic repeats of lastKey that piled up while a message was
// sent: of several waiting keys the last one is taken even when it equals lastKey.
char ReadMenuKey();
