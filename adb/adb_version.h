// The versions adb tells: its server's answer to "host:version", and the client's own in what
// "adb version" prints.
#pragma once

#include <cstddef>

// A server's whole answer to "host:version": "OKAY", "0004", the version.
constexpr size_t serverVersionReplyBytes = 12;

// The version in a server's answer to "host:version": "OKAY", four hexadecimal digits of length,
// then the version as four hexadecimal digits; -1 for anything else.
int versionFromServerReply(const char *reply, size_t length);

// The version of an adb from what "adb version" prints: the last number of its first line
// ("Android Debug Bridge version 1.0.41" gives 41); -1 when there is none.
int versionFromToolOutput(const char *output);
