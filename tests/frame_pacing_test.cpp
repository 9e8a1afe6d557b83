// When frames are drawn: the pacing's decisions over simulated time, for renderers that cost
// little and much; then the real main loop in the program's real window, with GL and with the
// processor's frame, while another window covers it, covers half of it, and while it is
// minimised.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "app/main_loop.h"
#include "platform/platform.h"
#include "render/frame_pacing.h"
#include "render/render_resources.h"
#include "render/software_frame.h"
#include "tests/support/program_window.h"
#include "tests/support/test_environment.h"
#include "window/window_shape.h"

namespace {

FrameInputs idleInputs() {
    FrameInputs inputs;
    memset(&inputs, 0, sizeof inputs);
    inputs.width = 626;
    inputs.height = 626;
    snprintf(inputs.status, sizeof inputs.status, "%s", initialStatusText);
    return inputs;
}

// What the loop did over a stretch of simulated time.
struct LoopRun {
    int whole = 0;
    int scenes = 0;
    int showAgain = 0;
    double busy = 0; // seconds spent drawing
};

// Passes of the main loop from `now` for `seconds`: a whole frame costs `wholeCost`, a scene frame
// `sceneCost`, and the loop sleeps as the pacing says.
LoopRun simulate(const FrameInputs &inputs, double *now, double seconds, double wholeCost,
                 double sceneCost, bool working = false) {
    LoopRun run;
    const double end = *now + seconds;
    while (*now < end) {
        const FrameWork work = frameWorkNow(inputs, *now);
        if (work != FrameWork::Nothing) {
            const double cost = work == FrameWork::Scene ? sceneCost : wholeCost;
            run.whole += work == FrameWork::Whole;
            run.scenes += work == FrameWork::Scene;
            run.showAgain += work == FrameWork::ShowAgain;
            frameDrawn(work, inputs, *now, cost, working);
            run.busy += cost;
            *now += cost;
        }
        *now += pauseAfterPass(*now) / 1000.0;
    }
    return run;
}

struct CostCase {
    const char *name;
    bool processorsFrame;
    double wholeCost;
    double sceneCost;
    bool working; // an install runs
    bool thrifty;
};

// A graphics card's frame (1 ms), a slow one's (8 ms), llvmpipe's (60 ms whole, 40 ms for the
// panel alone) and the processor's frame (50 ms, 30 ms); and the last two while an install runs.
const CostCase costCases[] = {
    {"graphics card", false, 0.001, 0.001, false, false},
    {"slow graphics", false, 0.008, 0.008, false, true},
    {"software renderer", false, 0.060, 0.040, false, true},
    {"processor's frame", true, 0.050, 0.030, false, true},
    {"software renderer, installing", false, 0.060, 0.040, true, true},
    {"processor's frame, installing", true, 0.050, 0.030, true, true},
};

TEST(FramePacing, FramesTakeTheirShareOfTheProcessorAndTheSceneMoves) {
    for (const CostCase &c : costCases) {
        SCOPED_TRACE(c.name);
        startFramePacing(c.processorsFrame);
        const FrameInputs inputs = idleInputs();
        double now = 100.0;
        // The first frames are weighed.
        simulate(inputs, &now, 2.0, c.wholeCost, c.sceneCost, c.working);
        EXPECT_EQ(framesThrifty(), c.thrifty);
        const LoopRun run = simulate(inputs, &now, 30.0, c.wholeCost, c.sceneCost, c.working);
        const double share = run.busy / 30.0;
        std::printf("[ figures  ] %s: %d whole frames, %d scenes in 30 s, %.3f of a processor\n",
                    c.name, run.whole, run.scenes, share);
        if (!c.thrifty) {
            // Every pass draws the whole frame, the loop sleeping 1 ms between passes.
            EXPECT_EQ(run.scenes, 0);
            EXPECT_GT(run.whole, 30.0 / (c.wholeCost + 0.001) * 0.99);
            continue;
        }
        const double allowed = c.working ? frameShareWhileWorking : frameShareOfProcessor;
        EXPECT_LE(share, allowed + 0.01);
        EXPECT_LE(run.whole, 1) << "nothing changed: the whole frame is drawn once";
        // Scene frames as often as the share allows, and never fewer than a few a second.
        EXPECT_GE(run.scenes, 30.0 * allowed / c.sceneCost * 0.95);
        EXPECT_GE(run.scenes, 30 * 3);
    }
}

TEST(FramePacing, WhatTheUserChangesShowsAtOnceWhatThreadsWriteWithTheNextScene) {
    startFramePacing(true);
    FrameInputs inputs = idleInputs();
    double now = 10.0;
    simulate(inputs, &now, 1.0, 0.05, 0.03);
    // Just after a scene frame, the next one is due 0.1 s later.
    while (frameWorkNow(inputs, now) != FrameWork::Scene)
        now += 0.001;
    frameDrawn(FrameWork::Scene, inputs, now, 0.03, false);
    now += 0.03;
    FrameInputs hovered = inputs;
    hovered.hoverHelp = true;
    EXPECT_EQ(frameWorkNow(hovered, now), FrameWork::Whole);
    FrameInputs written = inputs;
    snprintf(written.status, sizeof written.status, "%s", "Cabinet detected.");
    EXPECT_EQ(frameWorkNow(written, now), FrameWork::Nothing);
    EXPECT_EQ(frameWorkNow(written, now + 0.08), FrameWork::Words) << "the status block alone";
    snprintf(written.progress, sizeof written.progress, "%s", "1 of 2 MB - 50%");
    EXPECT_EQ(frameWorkNow(written, now + 0.08), FrameWork::Words);
    written.cabinetReady = true;
    EXPECT_EQ(frameWorkNow(written, now + 0.08), FrameWork::Whole) << "the primary button shows";
    EXPECT_EQ(frameWorkNow(inputs, now + 0.08), FrameWork::Scene);
}

struct LossCase {
    const char *name;
    bool processorsFrame;
    bool unseen;
    FrameWork first;
};

// A window the system lost is shown again (the processor keeps its frame) or drawn again (GL);
// one that could not be seen is drawn whole once it can.
const LossCase lossCases[] = {
    {"exposed, processor's frame", true, false, FrameWork::ShowAgain},
    {"exposed, GL", false, false, FrameWork::Whole},
    {"seen again, processor's frame", true, true, FrameWork::Whole},
    {"seen again, GL", false, true, FrameWork::Whole},
};

TEST(FramePacing, LostFramesAreShownAgainAtOnce) {
    for (const LossCase &c : lossCases) {
        SCOPED_TRACE(c.name);
        startFramePacing(c.processorsFrame);
        const FrameInputs inputs = idleInputs();
        double now = 10.0;
        simulate(inputs, &now, 2.0, 0.06, 0.04);
        ASSERT_TRUE(framesThrifty());
        const double afterScene = now;
        if (c.unseen)
            frameUnseen();
        else
            frameExposed();
        EXPECT_EQ(frameWorkNow(inputs, afterScene), c.first);
        frameDrawn(c.first, inputs, afterScene, 0.01, false);
        EXPECT_EQ(frameWorkNow(inputs, afterScene + 0.01), FrameWork::Nothing);
    }
}

// The program's window with its drawing started as the program starts it.
class DrawingLoop : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        resetAppState();
        software = GetParam();
        if (software)
            ready = createMainWindow(626, 626) == WindowCreation::Created && windowWithoutGl() &&
                    startSoftwareFrame();
        else
            ready = openProgramWindow();
        // On Linux the shaped window is put on the screen once it has its shape.
        shapeWindowFromBackdrop();
        renderResources.timerFrequency = performanceFrequency();
        renderResources.timerStart = performanceCounter();
        ASSERT_TRUE(ready);
    }
    void TearDown() override {
        if (software)
            stopSoftwareFrame();
        closeProgramWindow();
    }
    bool software = false;
    bool ready = false;
};

// Waits until no frame has been drawn for `quiet` ms; false after `limit` ms.
bool framesStop(uint64_t quiet, uint64_t limit) {
    const uint64_t start = wallMilliseconds();
    uint64_t count = framesShown();
    uint64_t since = wallMilliseconds();
    while (wallMilliseconds() - start < limit) {
        sleepMilliseconds(20);
        if (framesShown() != count) {
            count = framesShown();
            since = wallMilliseconds();
        } else if (wallMilliseconds() - since >= quiet) {
            return true;
        }
    }
    return false;
}

// Waits until `more` frames have been drawn; false after `limit` ms.
bool framesGoOn(uint64_t more, uint64_t limit) {
    const uint64_t start = wallMilliseconds();
    const uint64_t from = framesShown();
    while (wallMilliseconds() - start < limit) {
        if (framesShown() >= from + more)
            return true;
        sleepMilliseconds(20);
    }
    return false;
}

TEST_P(DrawingLoop, DrawsNothingWhileTheWindowCannotBeSeen) {
    bool first = false, halfCovered = false, covered = false, uncovered = false, minimised = false;
    uint64_t drawnCovered = 1, drawnMinimised = 1;
    std::thread user([&] {
        first = framesGoOn(3, 60000);
        coverProgramWindow(false);
        halfCovered = framesGoOn(3, 30000);
        uncoverProgramWindow();
        coverProgramWindow(true);
        covered = framesStop(700, 30000);
        uint64_t before = framesShown();
        sleepMilliseconds(1000);
        drawnCovered = framesShown() - before;
        uncoverProgramWindow();
        uncovered = framesGoOn(3, 30000);
        minimiseProgramWindow();
        minimised = framesStop(700, 30000);
        before = framesShown();
        sleepMilliseconds(1000);
        drawnMinimised = framesShown() - before;
        sendUserAction(UserAction::CloseMessage);
    });
    runMainLoop(software, true);
    user.join();
    EXPECT_TRUE(first) << "frames are drawn";
    EXPECT_TRUE(halfCovered) << "half covered, the window is drawn on";
    EXPECT_TRUE(covered) << "covered, the frames stop";
    EXPECT_EQ(drawnCovered, 0u);
    EXPECT_TRUE(uncovered) << "uncovered, the frames go on";
    EXPECT_TRUE(minimised) << "minimised, the frames stop";
    EXPECT_EQ(drawnMinimised, 0u);
}

std::string drawingName(const ::testing::TestParamInfo<bool> &drawing) {
    return drawing.param ? "ProcessorsFrame" : "Gl";
}

INSTANTIATE_TEST_SUITE_P(GlAndProcessor, DrawingLoop, ::testing::Values(false, true), drawingName);

} // namespace
