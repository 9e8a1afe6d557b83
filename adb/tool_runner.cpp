#include "adb/tool_runner.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "adb/adb_trace.h"
#include "adb/server_lines.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "platform/platform.h"

constexpr int commandLineSize = 2048;
constexpr int serialVariableSize = 256;
constexpr uint32_t measureEveryMs = 250;
constexpr uint32_t traceBatchMs = 10;

static std::atomic<uint32_t> toolFileRefusals{0};

uint32_t toolFileRefusalsSeen() { return toolFileRefusals.load(); }

static void emptyOutput(char *output, int32_t size) {
    if (output != nullptr && size > 0)
        output[0] = '\0';
}

// A run whose transfer is measured: adb's trace of its writes to its server, read out of its own
// output, or where the trace shows no file data (a streamed install writes its package untraced),
// the bytes the tool has read.
struct Measure {
    TransferProgress *progress;
    uint64_t runTotal;
    TraceReader trace;
};

// A run whose output is handed on as it comes, for as long as the follower wants it.
struct Follow {
    OutputFollower follower;
    void *context;
};

// The trace counts what adb has handed its server; where it shows nothing (an install streams its
// package untraced, or a build traces in a shape nobody foresaw), the bytes adb has read stand in,
// so that the figure moves wherever the system counts them.
static void measure(Measure *measured, ChildProcess *child) {
    uint64_t bytes = measured->trace.fileBytes;
    if (bytes == 0) {
        const int64_t read = childBytesRead(child);
        bytes = read > 0 ? static_cast<uint64_t>(read) : 0;
    }
    measureTransfer(measured->progress, bytes, measured->runTotal, monotonicMilliseconds());
}

// The runs under way, so that closing the program, or a cabinet that went away, can end them.
// Once the program closes no run starts, and none pinned to a cabinet that went away.
constexpr int maxRuns = 8;
struct RunSlot {
    ChildProcess *child;
    char serial[serialVariableSize];
};
static std::mutex runsGuard;
static RunSlot runsUnderWay[maxRuns];
static bool runsStopped = false;
static char cutOffSerial[serialVariableSize] = "";

static bool pinnedTo(const char *runSerial, const char *serial) {
    return serial[0] != '\0' && strcmp(runSerial, serial) == 0;
}

// Starts the child and enters it among the runs under way, unless runs have been stopped.
static bool startRun(const char *commandLine, const char *workDir,
                     const char *const *environmentChanges, const char *serial,
                     ChildProcess *child) {
    std::lock_guard<std::mutex> guard(runsGuard);
    const char *pin = serial != nullptr ? serial : "";
    if (runsStopped || pinnedTo(pin, cutOffSerial) ||
        !startChild(commandLine, workDir, environmentChanges, child))
        return false;
    for (RunSlot &slot : runsUnderWay) {
        if (slot.child == nullptr) {
            slot.child = child;
            snprintf(slot.serial, sizeof slot.serial, "%s", pin);
            break;
        }
    }
    return true;
}

// Before the child is released: from then on nobody else may end it.
static void leaveRuns(ChildProcess *child) {
    std::lock_guard<std::mutex> guard(runsGuard);
    for (RunSlot &slot : runsUnderWay)
        if (slot.child == child)
            slot.child = nullptr;
}

void stopToolRunsForGood() {
    std::lock_guard<std::mutex> guard(runsGuard);
    runsStopped = true;
    for (const RunSlot &slot : runsUnderWay)
        if (slot.child != nullptr)
            endChildNow(slot.child);
}

void resumeToolRuns() {
    std::lock_guard<std::mutex> guard(runsGuard);
    runsStopped = false;
}

void cutOffDevice(const char *serial) {
    std::lock_guard<std::mutex> guard(runsGuard);
    snprintf(cutOffSerial, sizeof cutOffSerial, "%s", serial != nullptr ? serial : "");
    for (const RunSlot &slot : runsUnderWay)
        if (slot.child != nullptr && pinnedTo(slot.serial, cutOffSerial))
            endChildNow(slot.child);
}

void reconnectDevices() {
    std::lock_guard<std::mutex> guard(runsGuard);
    cutOffSerial[0] = '\0';
}

// The user's own ANDROID_SERIAL would send every command to whatever device it names, and their
// own ADB_TRACE would mix adb's trace into its answers: neither reaches the tool. A run pinned to
// a device gets that device's serial instead, and a measured run the trace of its writes.
// ADB_MDNS=0 keeps adb's server (which takes its environment from the run that starts it) from
// listening for network devices on UDP 5353: the cabinet is reached by USB alone, and on Windows
// the firewall would ask about every new work folder's adb.exe.
static int32_t runToolWith(const char *tool, const char *serial, Measure *measured,
                           Follow *followed, const char *arguments, char *output, int32_t size,
                           uint32_t timeLimitMs) {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    // Tools run only from the work folder: without one, a path of the tool's bare name would
    // start whatever lies at the root of the current drive, or in the current folder.
    if (workDir[0] == '\0') {
        emptyOutput(output, size);
        return -1;
    }
    char commandLine[commandLineSize];
    snprintf(commandLine, sizeof commandLine, "\"%s%c%s\" %s", workDir, platformPathSeparator, tool,
             arguments ? arguments : "");
    char serialVariable[serialVariableSize] = "ANDROID_SERIAL";
    if (serial != nullptr && serial[0] != '\0')
        snprintf(serialVariable, sizeof serialVariable, "ANDROID_SERIAL=%s", serial);
    const char *const environmentChanges[] = {
        serialVariable, measured ? "ADB_TRACE=rwx" : "ADB_TRACE", "ADB_MDNS=0", nullptr};

    // The deadline runs on the system's clock: a tool's time is real time even when the
    // program's own waits are being driven by a test clock.
    const uint64_t deadline = monotonicMilliseconds() + timeLimitMs;
    ChildProcess child = {};
    if (!startRun(commandLine, workDir, environmentChanges, serial, &child)) {
        // A tool that cannot be started for its file explains why no cabinet is seen.
        if (child.fileRefused)
            toolFileRefusals.fetch_add(1);
        emptyOutput(output, size);
        return -1;
    }

    const size_t capacity = size > 0 ? static_cast<size_t>(size) - 1 : 0;
    size_t position = 0;
    bool limitPassed = false;
    char scratch[65536]; // a batch of trace lines at a time
    if (measured)
        startTrace(&measured->trace);
    // A plain run stops reading once the buffer is full. A measured run reads on until the output
    // closes, whatever comes: what does not fit is dropped, so that neither the measure nor adb,
    // writing into a full pipe, ever stands still. A followed run reads on until the follower has
    // had enough, and is then ended as a run past its limit is.
    while (measured || followed || position < capacity) {
        const uint64_t now = monotonicMilliseconds();
        if (now >= deadline) {
            limitPassed = true;
            break;
        }
        uint32_t waitMs = static_cast<uint32_t>(deadline - now);
        if ((measured || followed) && waitMs > measureEveryMs)
            waitMs = measureEveryMs;
        if (followed) {
            const int32_t count =
                readChildOutput(&child, scratch, static_cast<int32_t>(sizeof scratch), waitMs);
            if (count == 0)
                break; // the output has closed or a read failed
            const size_t got = count == childReadTimedOut ? 0 : static_cast<size_t>(count);
            if (!followed->follower(scratch, got, followed->context)) {
                endChildNow(&child); // with what it started, the server excepted
                limitPassed = true;
                break;
            }
            continue;
        }
        // A measured run's output passes through the trace reader on its way to the buffer.
        char *into = measured ? scratch : output + position;
        const size_t room = measured ? sizeof scratch : capacity - position;
        const int32_t count = readChildOutput(&child, into, static_cast<int32_t>(room), waitMs);
        if (count == childReadTimedOut) {
            if (measured)
                measure(measured, &child);
            continue; // the deadline is looked at above
        }
        if (count <= 0)
            break; // the output has closed or a read failed
        if (!measured) {
            position += static_cast<size_t>(count);
            continue;
        }
        readTrace(&measured->trace, scratch, static_cast<size_t>(count), output, capacity,
                  &position);
        measure(measured, &child);
        // adb writes a trace line at a time: reading them in batches spares a wake-up for each,
        // which would take processor time from adb and its server on a small machine. A full
        // batch means more is waiting, and is read at once.
        if (static_cast<size_t>(count) < sizeof scratch)
            sleepMilliseconds(traceBatchMs);
    }
    if (measured)
        endTrace(&measured->trace, output, capacity, &position);
    if (size > 0)
        output[position] = '\0';
    // A run that had to start adb's server shows that the one before had gone.
    ServerLines serverLines;
    readServerLines(output != nullptr ? output : "", position, &serverLines);
    if (serverLines.started)
        noteServerStart();
    closeChildOutput(&child);
    leaveRuns(&child);

    // Past the limit nothing the run started may act any more, even when the child itself has
    // ended and left something behind that holds its output open.
    const uint64_t now = monotonicMilliseconds();
    const int32_t result = finishChild(
        &child, now < deadline ? static_cast<uint32_t>(deadline - now) : 0, limitPassed);
    if (exitMeansLibraryRefused(result))
        toolFileRefusals.fetch_add(1);
    return result;
}

int32_t runTool(const char *tool, const char *arguments, char *output, int32_t size,
                uint32_t timeLimitMs) {
    return runToolWith(tool, nullptr, nullptr, nullptr, arguments, output, size, timeLimitMs);
}

static bool toolUnpacked(char *output, int32_t size) {
    if (appState.adbReady.load())
        return true;
    emptyOutput(output, size);
    return false;
}

int32_t runAdbOn(const char *serial, const char *arguments, char *output, int32_t size,
                 uint32_t timeLimitMs) {
    if (!toolUnpacked(output, size))
        return -1;
    return runToolWith(platformToolFiles[0].fileName, serial, nullptr, nullptr, arguments, output,
                       size, timeLimitMs);
}

int32_t runAdb(const char *arguments, char *output, int32_t size, uint32_t timeLimitMs) {
    return runAdbOn(nullptr, arguments, output, size, timeLimitMs);
}

int32_t runAdbMeasured(const char *serial, const char *arguments, char *output, int32_t size,
                       uint32_t timeLimitMs, TransferProgress *progress, uint64_t runTotal) {
    if (!toolUnpacked(output, size))
        return -1;
    Measure measured;
    measured.progress = progress;
    measured.runTotal = runTotal;
    return runToolWith(platformToolFiles[0].fileName, serial, &measured, nullptr, arguments, output,
                       size, timeLimitMs);
}

int32_t runAdbFollowing(const char *arguments, OutputFollower follower, void *context,
                        uint32_t timeLimitMs) {
    if (!toolUnpacked(nullptr, 0))
        return -1;
    Follow followed = {follower, context};
    return runToolWith(platformToolFiles[0].fileName, nullptr, nullptr, &followed, arguments,
                       nullptr, 0, timeLimitMs);
}
