#include "app/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "audio/music_player.h"
#include "cabinet/status_poller.h"
#include "payload/payload.h"
#include "payload/stale_work_folders.h"
#include "platform/platform.h"
#include "render/gl_api.h"
#include "render/render_resources.h"
#include "render/software_frame.h"
#include "window/window_shape.h"

// The music plays from start-up to exit; without it the program runs silently.
static void startBackgroundMusic() {
    const void *bytes = nullptr;
    uint32_t size = 0;
    if (!loadResource(musicResourceId, &bytes, &size))
        return;
    if (!startMusic(static_cast<const uint8_t *>(bytes), size)) {
        std::fputs("Warning: Could not start MP3 playback\n", stdout);
        std::fflush(stdout);
    }
}

static int32_t startupFailed(const char *text) {
    // Whatever was created goes with the process.
    showMessageBox(nullptr, text, "Error", messageBoxOk);
    return 1;
}

// Pacing keeps an idle window light during an install that can last half an hour: the buffer
// swap waits for the display where the driver allows it, a frame that costs the processor much is
// drawn only as often as its share allows, and a window that cannot be seen draws nothing.
// QUILLMERE_FRAME_PACING=off turns all of it off, for measuring what it saves.
static bool framePacingWanted() {
    const char *setting = std::getenv("QUILLMERE_FRAME_PACING");
    return setting == nullptr || std::strcmp(setting, "off") != 0;
}

// GL draws the window where it offers OpenGL 3.3 with the entry points the frames need and their
// shaders build; elsewhere the processor draws it. False when neither can.
static bool startDrawing(bool *software) {
    *software = false;
    if (createGlContext(appState.windowHandle.load()) && glVersionAtLeast(3, 3) && initGraphics())
        return true;
    *software = true;
    return windowWithoutGl() && startSoftwareFrame();
}

static void shutDown() {
    appState.pollerRunning.store(false);
    if (void *poller = appState.pollerThread.load())
        waitForThread(poller, 3000); // a poller inside a long tool run ends with the process
    removeWorkDir();
    stopSoftwareFrame();
    releaseWindow();
}

static int32_t runOnlyCopy() {
    removeStaleWorkFolders();
    switch (createMainWindow(appState.windowWidth, appState.windowHeight)) {
    case WindowCreation::RegistrationFailed:
        return startupFailed("Window Registration Failed!");
    case WindowCreation::CreationFailed:
        return startupFailed("Window Creation Failed!");
    case WindowCreation::Created:
        break;
    }
    shapeWindowFromBackdrop();
    bool software = false;
    if (!startDrawing(&software))
        return startupFailed("OpenGL Init Failed!");
    const bool paced = framePacingWanted();
    if (paced && !software)
        followDisplayRefresh(); // where the driver has no such control, the 1 ms sleep paces

    renderResources.timerFrequency = performanceFrequency();
    renderResources.timerStart = performanceCounter();

    startBackgroundMusic();

    appState.pollerThread.store(startThread(statusPoller, nullptr));

    runMainLoop(software, paced);
    shutDown();
    return 0;
}

int32_t runProgram() {
    if (!claimOnlyCopy()) {
        // A second copy would unpack the tool again and talk to the same cabinet: the user is
        // shown the one that runs.
        if (!raiseOtherCopy())
            showMessageBox(nullptr, "Quillmere is already running.", "Quillmere",
                           messageBoxOk | messageBoxIconInformation);
        return 0;
    }
    const int32_t exitCode = runOnlyCopy();
    releaseOnlyCopy();
    return exitCode;
}
