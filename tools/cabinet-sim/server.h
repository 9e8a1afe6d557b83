// The background server that adb keeps running between commands.
#pragma once

#include <string>

#include "state.h"

// Refreshes a running server's expiry, or announces and starts a new one. Lock held.
void ensureServer(const State &st);
// Lock held.
void killServer(const State &st);
// A client connected to the running server keeps it running: true, with the server's lifetime
// renewed, while the server that ran when `token` was empty (it is filled in then) still runs.
// Lock held.
bool keepServer(const State &st, std::string &token);

// Hidden modes of the executable.
int runServer(const std::string &stateArg, std::string token);
int runHold(const std::string &msArg, const std::string &stateArg);
