/*
 * Answers whether the system is held awake. On Windows it asks the calling thread's execution
 * state. On Linux it puts a shell script named systemd-inhibit first on PATH, which records its
 * arguments, its pid and its end into a folder, and then checks that the script's process still
 * runs. useInhibitorStandIn must run before the program starts the inhibitor, so that the script
 * is found. removeInhibitorStandIn puts PATH back, and the two static strings carry the record
 * folder and the saved PATH between these calls.
 */
#include "tests/support/system_awake.h"

#include <cstdlib>

#include "platform/platform.h"
#include "tests/support/test_environment.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif

static std::string recordFolder;
static std::string savedPath;

#ifdef _WIN32

void useInhibitorStandIn(const std::string &folder) { recordFolder = folder; }
void removeInhibitorStandIn() { recordFolder.clear(); }
std::string inhibitorArguments() { return ""; }

bool systemHeldAwake(bool) {
    // A call without ES_CONTINUOUS leaves the held state as it is and reports it.
    const EXECUTION_STATE state = SetThreadExecutionState(ES_SYSTEM_REQUIRED);
    // Both flags must be set: a state that has ES_SYSTEM_REQUIRED but lacks ES_CONTINUOUS is not a
    // held one.
    const EXECUTION_STATE held = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
    return (state & held) == held;
}

#else

// The loop leaves $command set to the last argument, which is run with its output thrown away. The
// ended file is removed before the run and written after it, so a pid file without an ended file
// means the command still runs.
static const char standIn[] = "#!/bin/sh\n"
                              "# Stands in for systemd-inhibit: records, then runs its command.\n"
                              "printf '%s\\n' \"$@\" > \"$QUILLMERE_TEST_INHIBIT/arguments\"\n"
                              "rm -f \"$QUILLMERE_TEST_INHIBIT/ended\"\n"
                              "echo $$ > \"$QUILLMERE_TEST_INHIBIT/pid\"\n"
                              "for command; do :; done\n"
                              "\"$command\" > /dev/null\n"
                              "echo ended > \"$QUILLMERE_TEST_INHIBIT/ended\"\n";

void useInhibitorStandIn(const std::string &folder) {
    recordFolder = folder;
    const std::string bin = joinPath(folder, "bin");
    createPrivateFolder(bin.c_str());
    const std::string script = joinPath(bin, "systemd-inhibit");
    writeFile(script, standIn);
    // A file found through PATH must carry execute bits, or the shell will not run it.
    chmod(script.c_str(), 0755);
    const char *path = getenv("PATH");
    // An unset PATH is saved as empty, so restoring sets it empty instead of removing it.
    savedPath = path != nullptr ? path : "";
    setEnvironment("PATH", (bin + ":" + savedPath).c_str());
    setEnvironment("QUILLMERE_TEST_INHIBIT", folder.c_str());
}

void removeInhibitorStandIn() {
    // A call made with no folder recorded does nothing, so a second removal, as the tests do in
    // TearDown, leaves PATH alone.
    if (recordFolder.empty())
        return;
    setEnvironment("PATH", savedPath.c_str());
    setEnvironment("QUILLMERE_TEST_INHIBIT", nullptr);
    recordFolder.clear();
}

std::string inhibitorArguments() {
    return pathExists(joinPath(recordFolder, "arguments"))
               ? readFile(joinPath(recordFolder, "arguments"))
               : std::string();
}

static bool standInRuns() {
    const std::string pidFile = joinPath(recordFolder, "pid");
    if (!pathExists(pidFile) || pathExists(joinPath(recordFolder, "ended")))
        return false;
    // atol gives 0 for an empty pid file, and the pid > 0 test turns that into false.
    const long pid = std::atol(readFile(pidFile).c_str());
    // Signal 0 sends nothing; kill then only reports whether the process exists.
    return pid > 0 && kill(static_cast<pid_t>(pid), 0) == 0;
}

bool systemHeldAwake(bool waitFor) {
    // With waitFor, up to 250 checks 20 ms apart, about 5 s in all; without it, one check.
    for (int attempt = 0; attempt < (waitFor ? 250 : 1); attempt++) {
        if (standInRuns())
            return true;
        if (waitFor)
            sleepMilliseconds(20);
    }
    return false;
}

#endif
