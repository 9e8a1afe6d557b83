// Puts a build of adb in place of the tool the program has unpacked into its work folder: Debian's
// adb itself, or the stand-in (adb_as_built.cpp) that makes it print as another build does.
#pragma once

#include <string>

#include "tests/adb_cabinet/adb_as_built_output.h"

// Replaces the work folder's tool with `build` and, for the stand-in, names the build in
// QUILLMERE_ADB_AS, which every later run of the tool inherits. The file is replaced by a rename,
// so that an adb server running from the file before keeps running. False when there is no work
// folder or the file could not be put there.
bool putAdbInPlace(AdbBuild build);

// Puts a shell script in place of the work folder's tool, in the same way.
bool putScriptInPlace(const std::string &script);
