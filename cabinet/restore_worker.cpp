#include <cstdio>
#include <cstring>

#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "cabinet/operation_steps.h"
#include "cabinet/operations.h"
#include "cabinet/probe.h"
#include "payload/payload.h"
#include "platform/platform.h"

// Everything one restore works with; one restore runs at a time.
struct Restore {
    char output[8192];
    int32_t uninstallResult; // the launcher's uninstall's
    char uninstallWords[301];
};
static Restore restore;

static bool stopApps(const char *serial, void *) {
    stopCabinetApps(serial, restore.output, sizeof restore.output);
    return true;
}

// An uninstall has done its work when the package is gone, by it or before it.
static bool uninstalled(const char *output) {
    return strstr(output, "Success") != nullptr ||
           strstr(output, "DELETE_FAILED_INTERNAL_ERROR") != nullptr;
}

static bool uninstallEmulator(const char *serial, void *) {
    runAdbOn(serial, "uninstall com.zezuz.oneupvantormd17", restore.output, sizeof restore.output,
             180000);
    return uninstalled(restore.output);
}

static bool uninstallLauncher(const char *serial, void *) {
    restore.uninstallResult =
        runAdbOn(serial, "uninstall com.arcade", restore.output, sizeof restore.output, 180000);
    snprintf(restore.uninstallWords, sizeof restore.uninstallWords, "%s", restore.output);
    return uninstalled(restore.output);
}

static bool startHome(const char *serial, void *) {
    startCabinetHome(serial, restore.output, sizeof restore.output);
    return true;
}

// The modification is gone when the cabinet, asked again, names its own launcher and no installed
// update of it. A cabinet that never had the modification passes too, whatever the uninstalls
// said. Otherwise the restore fails with the tool's words: the launcher's uninstall's when the
// cabinet answered, else the query's own (the link dropped, say).
static bool modificationGone(const char *serial, void *) {
    char answer[1024];
    const int32_t result =
        runAdbOn(serial, "shell pm path com.arcade", answer, sizeof answer, 20000);
    const bool answered = classifyPackageAnswer(result, answer) == PackageAnswer::Cabinet;
    if (answered && strstr(answer, "/data/app") == nullptr)
        return true;
    const bool uninstallSays = answered || answer[0] == '\0';
    const char *words = uninstallSays ? restore.uninstallWords : answer;
    char message[512];
    snprintf(message, sizeof message, "Restore failed.\n%.300s", words);
    failOperationFrom(message, words, uninstallSays ? restore.uninstallResult : result);
    return false;
}

uint32_t restoreWorker(void *unused) {
    (void)unused;
    // Until the operation ends, done or failed, the system does not sleep under it.
    holdSystemAwake();
    setOperationStage(Preparing);
    setStatusText("%s", "Preparing...");
    if (!prepareAdb()) {
        failOperation(unpackFailureText("Could not unpack adb."));
        return 0;
    }

    char serial[serialSize];
    if (!startServerAndWaitForCabinet(restore.output, sizeof restore.output, serial, sizeof serial))
        return 0;
    setStatusText("%s", "Restoring original software...");
    restore.uninstallResult = -1;
    restore.uninstallWords[0] = '\0';
    // Every step is safe to run again, should adb's server go under it.
    const OperationStep steps[] = {stopApps, uninstallEmulator, uninstallLauncher, startHome,
                                   modificationGone};
    for (OperationStep step : steps)
        if (!runRepeatableStep(step, nullptr, serial, sizeof serial))
            return 0;
    finishOperation("Restored.\nThe cabinet is back to\nits original software.");
    return 0;
}
