// adb's trace: with ADB_TRACE naming rwx (or all, or 1), the lines adb writes to standard error
// for what goes over its sockets to the server, each one flushed as it happens.
#pragma once

#include <cstddef>
#include <string>

#include "devices.h"

// Whose lines the trace copies, from STATE/trace-form: adb 29 on Linux ("linux"), adb 29 for
// Windows ("windows": CR LF, sockets numbered from 2048) or platform-tools 34.0.4 and later
// ("current": logcat-like lines, and a push's DATA chunks a full 64 KiB of file). Without the
// file, the build's own: linux here, windows in the Windows build.
enum class TraceForm { Linux, Windows, Current };

// Reads the form and ADB_TRACE; false when rwx is off. The lines' tag is the base name of the
// program's first argument, as adb takes it.
bool startTrace(const State &st);
bool tracing();
TraceForm traceForm();

// The client's sockets as adb 29 on Linux numbers them: the features query and the sync
// connection, or the package file and the install's connection.
const int kFirstFd = 6;
const int kSecondFd = 7;
// The number the form shows for one of them.
std::string fdText(int fd);

// "adb version" lines that the adb tag (on with all) adds at the start.
void traceBanner();
// The features query; with the refusal's words as the server's FAIL when there is no device.
void traceFeatures(const State &st, const Target &target);
// Opens `service` (sync:, exec:...) on the target's transport.
void traceService(const State &st, const Target &target, const std::string &service, int fd);

void traceWrite(int fd, const std::string &head, size_t length); // head: at least 16 bytes if any
void traceRead(int fd, const std::string &bytes);
// A read that finds the connection closed (the link dropped).
void traceReadFailed(int fd, size_t wanted);
// A line of the adb tag (on with all only).
void traceAdb(const char *file, int line, const std::string &message);

// Little-endian numbers, as the sync protocol sends them.
std::string u32(unsigned long long value);
std::string u64(unsigned long long value);
