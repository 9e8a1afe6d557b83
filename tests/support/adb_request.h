// What a stand-in for adb's server reads from its clients: the tests' stand-ins on a thread and
// the other program's older adb, a process of its own.
#pragma once

#include <cstdint>
#include <string>

// Waits up to `ms` for the socket to have something to read (a connection, for a listener).
bool socketReadable(intptr_t s, int ms);

// One request as an adb client sends it: four hexadecimal digits of length, then the request;
// "" when the client gives none within 2 s.
std::string readAdbRequest(intptr_t s);
