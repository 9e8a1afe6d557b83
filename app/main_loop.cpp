/*
 * Runs the UI thread's loop and, when pacing is on, draws only the work frameWorkNow asks for,
 * measures what that cost, reports it to frameDrawn and then sleeps for pauseAfterPass. The kept
 * flag lives across passes in runMainLoop: GL may draw only the scene or the words over a kept
 * frame once a whole frame has been kept, and each whole GL frame sets the flag anew.
 */
#include "app/main_loop.h"

#include <algorithm>

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/frame_pacing.h"
#include "render/gl_api.h"
#include "render/kept_frame.h"
#include "render/software_frame.h"

static double clockSeconds() {
    return static_cast<double>(performanceCounter()) / static_cast<double>(performanceFrequency());
}

// A GL frame; the renderer finishes its work before the cost is taken, so that a software
// renderer's own threads count too, and the buffer swap's wait for the display does not.
static void drawGlFrame(FrameWork work, const FrameInputs &inputs, float time, bool *kept) {
    const bool overKept = work == FrameWork::Scene || work == FrameWork::Words;
    // When the kept frame cannot be drawn over, the whole frame is drawn, and kept is set to
    // whether thrifty framing is on and the drawn frame could be kept.
    if (!overKept || !drawSceneOverKeptFrame(inputs, time, work == FrameWork::Words)) {
        drawFrame(inputs, time);
        *kept = framesThrifty() && keepDrawnFrame(inputs.width, inputs.height);
    }
    glFinish();
}

static void drawSoftwareFrame(FrameWork work, const FrameInputs &inputs, float time) {
    if (work == FrameWork::Scene || work == FrameWork::Words)
        drawSoftwareScene(inputs, time, work == FrameWork::Words);
    else if (work == FrameWork::ShowAgain)
        showSoftwareFrameAgain();
    else
        drawWholeSoftwareFrame(inputs, time);
}

static void drawPacedFrame(bool software, bool *kept) {
    FrameInputs inputs;
    readFrameInputs(&inputs);
    const double start = clockSeconds();
    FrameWork work = frameWorkNow(inputs, start);
    if (work == FrameWork::Nothing)
        return;
    // Without a kept frame GL has nothing to draw the scene over, so the pass is raised to a whole
    // frame.
    if (!software && (work == FrameWork::Scene || work == FrameWork::Words) && !*kept)
        work = FrameWork::Whole;
    const double used = processorSeconds();
    const float time = elapsedSeconds();
    if (software)
        drawSoftwareFrame(work, inputs, time);
    else
        drawGlFrame(work, inputs, time, kept);
    // The larger of processor time and wall time, so a frame is charged both for work spread over
    // many threads and for a long wait.
    const double cost = std::max(processorSeconds() - used, clockSeconds() - start);
    if (!software)
        presentFrame();
    frameDrawn(work, inputs, start, cost, operationRunning());
}

void runMainLoop(bool software, bool paced) {
    startFramePacing(software);
    bool kept = false;
    while (appState.appRunning.load()) {
        pumpWindowMessages();
        if (!paced) {
            if (software) {
                FrameInputs inputs;
                readFrameInputs(&inputs);
                drawWholeSoftwareFrame(inputs, elapsedSeconds());
            } else {
                renderFrame();
            }
            sleepMilliseconds(1);
            continue;
        }
        if (windowIsMinimised() || windowIsCovered()) {
            // Pacing is told the frame went unseen; the pass then waits 50 ms instead of drawing.
            frameUnseen();
            sleepMilliseconds(50); // messages are still handled on every pass
            continue;
        }
        drawPacedFrame(software, &kept);
        // The pause is worked out from the clock after this pass's drawing.
        sleepMilliseconds(pauseAfterPass(clockSeconds()));
    }
}
