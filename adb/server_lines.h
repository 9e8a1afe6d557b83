// adb's own lines about its server, in whatever a run printed: a client that found no server
// started one (the one before had ended, or been ended by another program's adb), and a client
// that found a server of another version ended it first.
#pragma once

#include <cstddef>
#include <cstdint>

struct ServerLines {
    bool started;      // "* daemon not running; starting now at tcp:PORT", "* daemon started ..."
    bool otherVersion; // "adb server version (N) doesn't match this client (M); killing..."
    int serverVersion; // N, and M: 0 when the line names none
    int clientVersion;
};

// Reads the lines of `output` (`length` bytes; it need not be terminated). Each is matched only
// at the start of a line, so that words of the cabinet's never count.
void readServerLines(const char *output, size_t length, ServerLines *lines);

// Every server start any run has shown since the program started, counted by the tool runner
// and the watch on the link: a step that sees the count move knows adb's server was gone under
// it.
void noteServerStart();
uint32_t serverStartsSeen();
