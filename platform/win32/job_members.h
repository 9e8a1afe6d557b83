// The processes of a run's job, told apart by their command lines: adb starts its server inside
// the job of the run that needed it, and that server must outlive the run.
#pragma once

#include <string>
#include <windows.h>

// Reads a running process's command line from the process itself; false when it cannot be read.
bool processCommandLine(HANDLE process, std::wstring *line);

// Ends every process in the job but adb's server (its command line holds "fork-server server");
// a process whose command line cannot be read is ended. Returns once those it ended have gone,
// or after a few seconds.
void endJobButServer(HANDLE job);
