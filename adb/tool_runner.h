// adb/: how the program talks to adb: running it, reading what it prints, following its device
// list and its server. It may use platform/ and app/'s state; never cabinet/ or payload/.
//
// Running a tool from the work folder with its output captured and its time bounded.
#pragma once

#include <cstddef>
#include <cstdint>

struct TransferProgress;

// Runs `tool` from the work folder with `arguments` (absent counts as empty), the work folder as
// its current folder and no input. The output buffer receives at most size - 1 bytes of what the
// child wrote to standard output and error, then a NUL. The time limit bounds the whole call,
// reading included; a child still running at the limit is ended, with what it started (adb's
// server excepted), before the call returns 259. Returns the child's exit code,
// 259 at the limit, or -1 when it could not be started or its exit code cannot be read. Without a
// work folder nothing is started: -1 with an empty output.
int32_t runTool(const char *tool, const char *arguments, char *output, int32_t size,
                uint32_t timeLimitMs);

// runTool for the cabinet tool, once it has been unpacked: until then -1 with an empty output,
// and nothing is started. The tool picks the device itself (it refuses when several are
// connected).
int32_t runAdb(const char *arguments, char *output, int32_t size, uint32_t timeLimitMs);

// runAdb pinned to one device by its serial (the tool reads it from ANDROID_SERIAL), so that the
// argument line stays the same whatever else is connected. A null or empty serial pins nothing.
int32_t runAdbOn(const char *serial, const char *arguments, char *output, int32_t size,
                 uint32_t timeLimitMs);

// runAdbOn for a run that sends a file or folder of `runTotal` bytes, its share of the step that
// `progress` follows: adb traces its writes (ADB_TRACE=rwx), the trace is taken out of the output
// (which holds exactly what adb printed besides) and counted, and the progress line follows at
// least once a second while bytes move. It never reaches the run's total by itself.
int32_t runAdbMeasured(const char *serial, const char *arguments, char *output, int32_t size,
                       uint32_t timeLimitMs, TransferProgress *progress, uint64_t runTotal);

// Ends every tool run under way as a run past its limit is ended (adb's server is spared), and
// refuses every later run (-1, empty output): the program is closing and nothing may reach the
// cabinet any more.
void stopToolRunsForGood();
// Lets runs start again after stopToolRunsForGood (tests only: the program never comes back).
void resumeToolRuns();

// Hands the output of a long run on as it comes (`count` bytes; 0 when nothing came for a while),
// for as long as the follower returns true; the run is then ended as a run past its limit is.
// Returns as runTool does.
typedef bool (*OutputFollower)(const char *bytes, size_t count, void *context);
int32_t runAdbFollowing(const char *arguments, OutputFollower follower, void *context,
                        uint32_t timeLimitMs);

// A cabinet that went away: the runs under way pinned to `serial` are ended as a run past its
// limit is, and later runs pinned to it are refused (-1, empty output) until reconnectDevices.
void cutOffDevice(const char *serial);
void reconnectDevices();

// Every run whose tool could not be started because of its file, or that ended at once because a
// library was refused, counted since the program started.
uint32_t toolFileRefusalsSeen();
