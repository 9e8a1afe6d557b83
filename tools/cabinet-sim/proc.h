// Everything that differs between Windows and POSIX: arguments, paths, standard streams and
// starting copies of ourselves.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// argv[0..]; on Windows taken from the C runtime's wide split and held as UTF-8.
std::vector<std::string> programArgs(int argc, char **argv);
std::string currentFolder();
std::string selfPath();
unsigned long processId();
// Whether the process runs; one this user may not look at counts as running.
bool processRuns(unsigned long pid);
unsigned long threadId();
bool readEnv(const char *name, std::string &value);
fs::path systemTempFolder();

// Our strings are raw bytes (POSIX) or UTF-8 (Windows); these convert to and from paths.
fs::path toPath(const std::string &s);
std::string fromPath(const fs::path &p);
std::string fromPathSlashes(const fs::path &p);
bool isSeparator(char c);
FILE *openFile(const fs::path &p, const char *mode);
// A file's modification time in whole seconds since 1970, rounded down as stat's st_mtime is, and
// setting it as adbd does with the time a push sends; false when the file is not there.
bool fileSeconds(const fs::path &p, long long &seconds);
bool setFileSeconds(const fs::path &p, long long seconds);

void writeOut(const std::string &text);
void writeOutRaw(const std::string &bytes);
void writeErr(const std::string &text);
void makeStdinBinary();

// Background server, started as adb starts its own: its command line holds "fork-server server";
// it is detached, in a session of its own (Linux) and with its standard streams on nothing. On
// Windows it stays in the client's job, as adb's does, so that only who spares it by its command
// line keeps it running when the job is ended.
bool spawnServer(const fs::path &state, const std::string &token);
// Grandchild that keeps our standard output and error open for a while; it stays in the client's
// process group (Linux) or job (Windows), so that ending those ends it too.
bool spawnHold(long long ms, const fs::path &state);
