#include <cstdio>
#include <cstring>

#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "cabinet/cabinet_room.h"
#include "cabinet/disc_plan.h"
#include "cabinet/installed_package.h"
#include "cabinet/operation_steps.h"
#include "cabinet/operations.h"
#include "cabinet/probe.h"
#include "payload/payload.h"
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

// One of the two packages the install puts on the cabinet.
struct PackageStep {
    OperationStage stage;
    const char *statusText;
    const char *package;
    uint16_t resource;
    const char *fileName;
    const char *arguments;
    uint32_t limitMs;
    const char *failedHeading;
    const char *alreadyText;
    HeldPackage held; // what the cabinet holds of it, asked before anything changed
};

// Everything one install works with; one install runs at a time.
struct Install {
    DiscsPlan discs; // what the discs' copy will send
    PackageStep emulator;
    PackageStep launcher;
    bool discsSentBefore; // the copy ran once already: the cabinet is asked again
    char output[8192];
};
static Install install;

// What the discs' copy will send, what the cabinet holds of each package, and whether all of it
// fits, before anything is changed.
static bool weighInstall(const char *serial, void *) {
    if (!planDiscs(serial, &install.discs))
        return false;
    askHeldPackage(serial, install.emulator.package, install.emulator.resource,
                   &install.emulator.held);
    askHeldPackage(serial, install.launcher.package, install.launcher.resource,
                   &install.launcher.held);
    const HeldPackage *packages[] = {&install.emulator.held, &install.launcher.held};
    return installFitsTheCabinet(serial, {&install.discs, packages, 2});
}

static bool stopApps(const char *serial, void *) {
    stopCabinetApps(serial, install.output, sizeof install.output);
    return true;
}

// Installs one package, with its progress line; on an answer without "Success", fails the
// operation with the first 300 characters of what the tool said. A package the cabinet holds
// byte for byte already is not sent again: the step says so instead.
static bool installPackage(const char *serial, void *context) {
    const PackageStep &step = *static_cast<const PackageStep *>(context);
    setOperationStage(step.stage);
    setStatusText("%s", step.statusText);
    if (step.held.same) {
        setStatusText("%s", step.alreadyText);
        return true;
    }
    TransferProgress progress;
    const uint64_t bytes = packageBytes(step.fileName);
    beginTransfer(&progress, bytes);
    char *output = install.output;
    const int32_t result = runAdbMeasured(serial, step.arguments, output, sizeof install.output,
                                          step.limitMs, &progress, bytes);
    if (strstr(output, "Success") != nullptr) {
        showTransferDone(&progress);
        return true;
    }
    char message[512];
    snprintf(message, sizeof message, "%s\n%.300s", step.failedHeading, output);
    failOperationFrom(message, output, result);
    return false;
}

static bool copyDiscs(const char *serial, void *) {
    setOperationStage(CopyingDiscs);
    // A copy run again (adb's server went under the first) sends what has not arrived since.
    const bool weighAgain = install.discsSentBefore;
    install.discsSentBefore = true;
    return pushDiscs(serial, weighAgain ? nullptr : &install.discs);
}

static bool startHome(const char *serial, void *) {
    setOperationStage(StartingCabinet);
    clearTransfer();
    setStatusText("%s", "Starting the cabinet...");
    startCabinetHome(serial, install.output, sizeof install.output);
    return true;
}

uint32_t installWorker(void *unused) {
    (void)unused;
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
    install.emulator = {InstallingEmulator,
                        "Installing emulator...",
                        "com.zezuz.oneupvantormd17",
                        emulatorPackageResource,
                        "Emulator.apk",
                        "install -r Emulator.apk",
                        300000,
                        "Emulator install failed.",
                        "Emulator already installed.",
                        {}};
    install.launcher = {InstallingLauncher,
                        "Installing launcher...\n(150 MB, please wait)",
                        "com.arcade",
                        launcherPackageResource,
                        "Launcher.apk",
                        "install -r Launcher.apk",
                        900000,
                        "Launcher install failed.",
                        "Launcher already installed.",
                        {}};
    install.discsSentBefore = false;

    char serial[serialSize];
    if (!startServerAndWaitForCabinet(install.output, sizeof install.output, serial, sizeof serial))
        return 0;
    // Every step is safe to run again, should adb's server go under it.
    const struct {
        OperationStep step;
        void *context;
    } steps[] = {{weighInstall, nullptr},
                 {stopApps, nullptr},
                 {installPackage, &install.emulator},
                 {installPackage, &install.launcher},
                 {copyDiscs, nullptr},
                 {startHome, nullptr}};
    for (const auto &step : steps)
        if (!runRepeatableStep(step.step, step.context, serial, sizeof serial))
            return 0; // a step that did not do its work: no home screen, no success
    // Without a discs folder no disc was copied: the owner is told so under "Done!".
    char executable[pathSize] = "";
    const char *discsNote =
        executablePath(executable, sizeof executable) ? noDiscsFolderNote(executable) : nullptr;
    finishOperation("Done!\nPicking a game goes black\nfor a moment - press START.", discsNote);

    showMessageBox(appState.windowHandle.load(), installCompleteText, "Install complete",
                   messageBoxOk | messageBoxIconInformation);
    return 0;
}
