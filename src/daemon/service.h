#pragma once

// The service: clients on the socket, the radio's queue and the receiver between transmissions,
// in one loop over the platform. SIGTERM and SIGINT end it with 0 once the frame in progress and
// the fewest frames of its press are out; SIGHUP reads the files again.

#include <string>
#include <vector>

#include "daemon/command_line.h"
#include "daemon/listening_socket.h"
#include "daemon/remotes.h"

// Runs with the platform started, the port open and the socket listening; it never returns.
[[noreturn]] void RunService(const DaemonOptions& options, std::vector<Remote> remotes,
                             ListeningSocket listening);
