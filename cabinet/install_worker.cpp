#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "cabinet/cabinet_room.h"
#include "cabinet/disc_plan.h"
#include "cabinet/installed_package.h"
#include "cabinet/operation_steps.h"
#include "cabinet/operations.h"
#include "cabinet/payload.h"
#include "cabinet/probe.h"
#include "cabinet/tool_runner.h"
#include "cabinet/transfer_progress.h"
#include "platform/platform.h"

static const char installCompleteText[] =
    "The cabinet is ready. You can unplug the USB cable.\r\n\r\nOne thing to expect:\r\n\r\n"
    "When you pick a game the screen goes BLACK for a moment\r\nwhile the controls screen loads. "
    "That is normal - press a\r\nbutton on the panel (START) to begin playing.";

// The size of a package file in the work folder; 0 when it cannot be read.
static uint64_t packageBytes(const char *fileName) {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    char path[pathSize];
    snprintf(path, sizeof path, "%s%c%s", workDir, platformPathSeparator, fileName);
    uint64_t bytes = 0;
    return fileSize(path, &bytes) ? bytes : 0;
}

// A package the cabinet holds byte for byte already is not sent again: the step says so instead.
struct PackageStep {
    const char *package;
    uint16_t resource;
    const char *fileName;
    const char *arguments;
    uint32_t limitMs;
    const char *failedHeading;
    const char *alreadyText;
};

// Installs one package, with its progress line; on an answer without "Success", fails the
// operation with the first 300 characters of what the tool said.
static bool installPackage(const char *serial, const PackageStep &step, char *output,
                           int32_t outputSize) {
    if (cabinetHoldsPackage(serial, step.package, step.resource)) {
        setStatusText("%s", step.alreadyText);
        return true;
    }
    TransferProgress progress;
    const uint64_t bytes = packageBytes(step.fileName);
    beginTransfer(&progress, bytes);
    const int32_t result =
        runAdbMeasured(serial, step.arguments, output, outputSize, step.limitMs, &progress, bytes);
    if (strstr(output, "Success") != nullptr) {
        showTransferDone(&progress);
        return true;
    }
    char message[512];
    snprintf(message, sizeof message, "%s\n%.300s", step.failedHeading, output);
    failOperationFrom(message, output, result);
    return false;
}

uint32_t installWorker(void *unused) {
    (void)unused;
    char output[8192];
    // Until the operation ends, done or failed, the system does not sleep under it.
    holdSystemAwake();
    setOperationStage(Preparing);
    setStatusText("%s", "Preparing files...");
    if (!preparePackages()) {
        failOperation(unpackFailureText("Could not unpack files.\nIs there free disk space?"));
        return 0;
    }
    if (!checkDiscsFolder())
        return 0;

    char serial[serialSize];
    if (!startServerAndWaitForCabinet(output, sizeof output, serial, sizeof serial))
        return 0;
    // What the discs' copy will send, and whether it fits, before anything is changed.
    static DiscsPlan discs; // one operation at a time
    if (!planDiscs(serial, &discs) || !discsFitTheCabinet(serial, &discs))
        return 0;
    stopCabinetApps(serial, output, sizeof output);

    setOperationStage(InstallingEmulator);
    setStatusText("%s", "Installing emulator...");
    if (!installPackage(serial,
                        {"com.zezuz.oneupvantormd17", emulatorPackageResource, "Emulator.apk",
                         "install -r Emulator.apk", 300000, "Emulator install failed.",
                         "Emulator already installed."},
                        output, sizeof output))
        return 0;

    setOperationStage(InstallingLauncher);
    setStatusText("%s", "Installing launcher...\n(150 MB, please wait)");
    if (!installPackage(serial,
                        {"com.arcade", launcherPackageResource, "Launcher.apk",
                         "install -r Launcher.apk", 900000, "Launcher install failed.",
                         "Launcher already installed."},
                        output, sizeof output))
        return 0;

    setOperationStage(CopyingDiscs);
    if (!pushDiscs(serial, &discs))
        return 0; // a folder that did not arrive: no home screen, no success

    // Without a discs folder no disc was copied: the owner is told so under "Done!".
    char executable[pathSize] = "";
    const char *discsNote =
        executablePath(executable, sizeof executable) ? noDiscsFolderNote(executable) : nullptr;

    setOperationStage(StartingCabinet);
    clearTransfer();
    setStatusText("%s", "Starting the cabinet...");
    startCabinetHome(serial, output, sizeof output);
    finishOperation("Done!\nPicking a game goes black\nfor a moment - press START.", discsNote);

    showMessageBox(appState.windowHandle.load(), installCompleteText, "Install complete",
                   messageBoxOk | messageBoxIconInformation);
    return 0;
}
