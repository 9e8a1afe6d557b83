#include "cabinet/operation_steps.h"

#include "app/app_state.h"
#include "cabinet/carried_files.h"
#include "cabinet/link_watch.h"
#include "cabinet/operations.h"
#include "cabinet/payload.h"
#include "cabinet/tool_runner.h"

bool startServerAndWaitForCabinet(char *output, int32_t outputSize, char *serial,
                                  size_t serialCapacity) {
    // An antivirus may take the tool away at any time after it was unpacked.
    if (!carriedToolFilesIntact()) {
        failOperation(filesRefusedText);
        return false;
    }
    setOperationStage(StartingServer);
    runAdb("start-server", output, outputSize, 30000);
    if (waitForCabinet(90000, serial, serialCapacity)) {
        // From here on a pulled cable is noticed within seconds, whatever step is under way.
        startLinkWatch(serial);
        return true;
    }
    failOperation(noCabinetReason());
    return false;
}

void stopCabinetApps(const char *serial, char *output, int32_t outputSize) {
    runAdbOn(serial, "shell am force-stop com.arcade", output, outputSize, 20000);
    runAdbOn(serial, "shell am force-stop com.zezuz.oneupvantormd17", output, outputSize, 20000);
}

void startCabinetHome(const char *serial, char *output, int32_t outputSize) {
    runAdbOn(serial, "shell am start -n com.arcade/.activity.VantorHomeActivity", output,
             outputSize, 30000);
}

void finishOperation(const char *successText) {
    stopLinkWatch();
    setStatusText("%s", successText);
    removeWorkDir();
    appState.packagesReady.store(false);
    appState.adbReady.store(false);
    setOperationStage(Done);
}
