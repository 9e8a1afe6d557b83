#include "cabinet/operation_steps.h"

#include "adb/link_watch.h"
#include "adb/other_adb_server.h"
#include "adb/server_lines.h"
#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "cabinet/operations.h"
#include "payload/carried_files.h"
#include "payload/payload.h"
#include "platform/platform.h"

// A step's runs fail the moment adb's server goes, and the watch's lists end with them: the watch
// is given this long to take the end in before a failure counts as the step's own, and at most
// the longer while it finds out whether the server went.
constexpr uint32_t watchCatchUpMs = 500;
constexpr uint32_t watchDecidesMs = 5000;

// Waits up to 90 s for the cabinet, then follows the link; false (the operation failed) when no
// cabinet came.
static bool waitForCabinetAndWatch(char *serial, size_t serialCapacity) {
    if (waitForCabinet(90000, serial, serialCapacity)) {
        // From here on a pulled cable is noticed within seconds, whatever step is under way.
        startLinkWatch(serial);
        return true;
    }
    failOperation(noCabinetReason());
    return false;
}

// Every sign that adb's server was gone: a run that had to start one, and the watch's lists
// ending by themselves.
static uint32_t serverRestartsSeen() { return serverStartsSeen() + serverEndsSeen(); }

static bool serverRestartedSince(uint32_t before, bool stepFailed) {
    if (serverRestartsSeen() != before || !stepFailed)
        return serverRestartsSeen() != before;
    const uint64_t start = monotonicMilliseconds();
    while (followingLists()) {
        const uint64_t waited = monotonicMilliseconds() - start;
        if (waited >= watchDecidesMs || (waited >= watchCatchUpMs && !watchDeciding()))
            break;
        sleepMilliseconds(10);
        if (serverRestartsSeen() != before)
            return true;
    }
    return serverRestartsSeen() != before;
}

bool startServerAndWaitForCabinet(char *output, int32_t outputSize, char *serial,
                                  size_t serialCapacity) {
    // An antivirus may take the tool away at any time after it was unpacked.
    if (!carriedToolFilesIntact()) {
        failOperation(filesRefusedText);
        return false;
    }
    setOperationStage(StartingServer);
    runAdb("start-server", output, outputSize, 30000);
    return waitForCabinetAndWatch(serial, serialCapacity);
}

bool runRepeatableStep(OperationStep step, void *context, char *serial, size_t serialCapacity) {
    for (int attempt = 1;; attempt++) {
        const uint32_t before = serverRestartsSeen();
        holdFailures();
        const bool done = step(serial, context);
        const bool failed = failureHeld();
        if (!serverRestartedSince(before, !done)) {
            releaseHeldFailure(true, nullptr);
            return !failed;
        }
        if (failed && attempt >= 2) {
            // The server went twice within one step: another program's adb keeps ending it.
            char cause[causeTextSize];
            otherAdbProgramCause(cause, sizeof cause);
            releaseHeldFailure(true, cause);
            return false;
        }
        // The step's runs failed with the server, not with the cabinet, which a new server lists
        // again once it has found it.
        releaseHeldFailure(false, nullptr);
        stopLinkWatch();
        if (!waitForCabinetAndWatch(serial, serialCapacity))
            return false;
        if (done || attempt >= 2)
            return true;
    }
}

void stopCabinetApps(const char *serial, char *output, int32_t outputSize) {
    runAdbOn(serial, "shell am force-stop com.arcade", output, outputSize, 20000);
    runAdbOn(serial, "shell am force-stop com.zezuz.oneupvantormd17", output, outputSize, 20000);
}

void startCabinetHome(const char *serial, char *output, int32_t outputSize) {
    runAdbOn(serial, "shell am start -n com.arcade/.activity.VantorHomeActivity", output,
             outputSize, 30000);
}

void finishOperation(const char *successText, const char *note) {
    stopLinkWatch();
    releaseSystemAwake();
    setStatusText("%s", successText);
    if (note != nullptr)
        setCauseText(note);
    removeWorkDir();
    appState.packagesReady.store(false);
    appState.adbReady.store(false);
    setOperationStage(Done);
}
