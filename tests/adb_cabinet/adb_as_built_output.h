// What Debian's adb 29 prints, rewritten as another build of adb prints it: the stand-in tool
// (adb_as_built.cpp) passes adb's output through this on its way to the program.
#pragma once

#include <cstddef>
#include <string>

// The builds an owner may run. Debian: adb 29 as Debian ships it. Windows: adb 29's adb.exe,
// whose C runtime writes every line end as CR LF. Current: platform-tools from 34.0.4 on, whose
// trace lines are logcat-like.
enum class AdbBuild { Debian, Windows, Current };

// The build a name stands for ("windows", "current"); Debian for any other name or none.
AdbBuild adbBuildNamed(const char *name);
const char *adbBuildName(AdbBuild build);

// The line end the build writes.
const char *adbLineEnd(AdbBuild build);

// One adb 29 trace line, without its line end, in the logcat-like shape, the date given
// `milliseconds`:
//   adb.exe D 12-11 13:23:25  5310  5310 adb_io.cpp:107] writex: fd=6 ...
//   12-11 13:23:25.042  5310  5310 D adb.exe : adb_io.cpp:107 writex: fd=6 ...
// Any other line comes back as it is.
std::string asCurrentBuildLine(const std::string &line, int milliseconds);

// Rewrites adb's output piece by piece as it arrives. Windows' line ends go out at once; a line
// that may be trace is held until it ends, since only a whole line can be reshaped.
class AdbOutputRewriter {
  public:
    explicit AdbOutputRewriter(AdbBuild printedAs) : build(printedAs) {}
    // The bytes to pass on now for `count` more bytes of adb's output.
    std::string take(const char *bytes, size_t count);
    // adb's output has ended: whatever is still held.
    std::string finish();

  private:
    AdbBuild build;
    std::string held; // the current build's unfinished line
};
