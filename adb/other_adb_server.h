// Another program's adb server on adb's port: an adb of another version, carried by another
// program (a phone suite, say), whose clients and ours end each other's servers in turn, so that
// neither keeps the cabinet's link for long.
#pragma once

#include <cstddef>
#include <cstdint>

// A program's file name, as the texts name it.
constexpr size_t programNameSize = 64;

// The port adb's server listens on: ANDROID_ADB_SERVER_PORT when it names one, else 5037.
uint16_t adbServerPort();

// Who holds adb's port, asked as every adb client asks first ("host:version"), which ends
// nothing: nobody, a server of our adb's version (or one whose version cannot be told from ours),
// or a server of another version (or a listener that gives no answer, which would hold adb up).
enum class PortHolder { Free, Ours, Other };
PortHolder adbPortHolder();

// Writes the text that says another program is using adb and what to do, naming the program
// (its file name; null or empty: none known). Three lines; fits 96 bytes.
void otherAdbProgramText(const char *programName, char *out, size_t size);

// The name of the program that listens on adb's port; false when it cannot be found. A name
// found is remembered for otherAdbProgramCause. Ask only once the server there is known not to be
// ours: ours would be named too.
bool nameAdbPortListener(char *name, size_t size);

// The cause line of a step whose adb server was taken away from under it twice: the same text,
// naming the program that holds adb's port now when its server is not ours, else the one last
// named in this run, else none.
void otherAdbProgramCause(char *out, size_t size);
