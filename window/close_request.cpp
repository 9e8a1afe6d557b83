#include "window/close_request.h"

#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "platform/platform.h"
#include "window/window_events.h"

const char closeWhileWorkingText[] =
    "Quillmere is still working on the cabinet.\r\nIf you close it now, the cabinet may be left "
    "half installed.\r\n\r\nClose anyway?";

// Only the UI thread asks; Windows' box runs a message loop of its own, through which another
// close may arrive while the question is open.
static bool asking = false;

static bool userAgreesToClose() {
    asking = true;
    const int32_t choice =
        showMessageBox(appState.windowHandle.load(), closeWhileWorkingText, "Quillmere",
                       messageBoxYesNo | messageBoxIconWarning | messageBoxDefaultSecond);
    asking = false;
    // A box that could not be shown is no answer: the operation goes on.
    return choice == messageBoxChoseYes;
}

void requestClose(CloseWay way) {
    if (asking)
        return;
    if (operationRunning()) {
        if (!userAgreesToClose())
            return;
        // Nothing more may reach the cabinet: the run under way ends and no later one starts.
        stopToolRunsForGood();
    }
    if (way == CloseWay::SystemClose) {
        handleCloseMessage();
        return;
    }
    // The close icon and Escape leave the poller and the work folder to the shutdown.
    appState.appRunning.store(false);
    postQuitMessage();
}
