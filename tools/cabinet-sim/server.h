// The background server that adb keeps running between commands.
#pragma once

#include <string>

#include "state.h"

// Refreshes a running server's expiry, or starts a new one: true then, and the caller announces
// it once it has let the lock go (announceServerStart), as a client that is ended as soon as it
// has said so must not leave the lock behind. Lock held.
bool ensureServer(const State &st);
void announceServerStart();
// Lock held.
void killServer(const State &st);
// A client connected to the running server keeps it running: true, with the server's lifetime
// renewed, while the server that ran when `token` was empty (it is filled in then) still runs.
// Lock held.
bool keepServer(const State &st, std::string &token);

// Hidden modes of the executable.
int runServer(const std::string &stateArg, std::string token);
int runHold(const std::string &msArg, const std::string &stateArg);
