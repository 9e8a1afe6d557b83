// Whether the system is held awake, asked of the system itself on Windows and of the idle
// inhibitor on Linux, where a stand-in for systemd-inhibit takes its place: it runs the command
// it is given, as the real one does, and records its arguments and its end.
#pragma once

#include <string>

// Puts the stand-in first on PATH, recording into `folder`; undone by removeInhibitorStandIn.
// Windows needs none.
void useInhibitorStandIn(const std::string &folder);
void removeInhibitorStandIn();

// The arguments the stand-in was last started with, one a line; empty when it never was.
std::string inhibitorArguments();

// True when the calling thread holds the system awake (Windows: its execution state; Linux: the
// stand-in runs). Waits up to a few seconds for a stand-in that is still starting when `waitFor`
// is true.
bool systemHeldAwake(bool waitFor);
