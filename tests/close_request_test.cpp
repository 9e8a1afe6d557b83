// Closing the window while an install or restore runs: each of the user's ways of closing, sent
// through the real window, asks first; No keeps the program and its tool runs going, Yes ends
// the run under way for good and then closes as that way always has.
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/program_window.h"
#include "tests/support/test_environment.h"
#include "window/close_request.h"

namespace {

struct Way {
    const char *name;
    UserAction action;
    bool asks;        // while an operation runs
    bool systemClose; // the poller stops and the work folder goes at once
};

const Way ways[] = {
    {"the close icon", UserAction::CloseIconClick, true, false},
    {"Escape", UserAction::EscapeKey, true, false},
    {"the system's close message", UserAction::CloseMessage, true, true},
    {"the window manager's close", UserAction::WindowManagerClose, true, true},
#ifdef _WIN32
    {"WM_DESTROY, which the shutdown sends", UserAction::DestroyMessage, false, true},
#else
    {"SDL's quit event, which a signal sends", UserAction::DestroyMessage, true, true},
#endif
};

const OperationStage runningStages[] = {Preparing,          StartingServer, InstallingEmulator,
                                        InstallingLauncher, CopyingDiscs,   StartingCabinet};

class CloseRequest : public CabinetTest {
  protected:
    void SetUp() override {
        CabinetTest::SetUp();
        VirtualClock::uninstall(); // tool runs and the window's messages take real time
        cabinet.setLink("ready");
        ASSERT_TRUE(openProgramWindow());
    }
    void TearDown() override {
        resumeToolRuns(); // the next test runs tools again
        closeProgramWindow();
        CabinetTest::TearDown();
    }
    // The shared record as the program starts, the window kept.
    static void startAfresh(OperationStage stage) {
        resetAppState();
        appState.operationStage = stage;
        clearRecording();
    }
    // Lets the window handle what arrived, until `done` holds or `passes` passes have gone by.
    template <typename Done> static void settle(Done done, int passes = 200) {
        for (int i = 0; i < passes && !done(); i++) {
            pumpWindowMessages();
            sleepMilliseconds(10);
        }
    }
    static bool asked() { return !recorded().boxes.empty(); }
    // Time for a second box, were one to follow the first.
    static void settleAWhile() {
        settle([] { return false; }, 40);
    }
    static void expectClosedAs(const Way &way) {
        EXPECT_FALSE(appState.appRunning) << way.name;
        EXPECT_EQ(appState.pollerRunning.load(), !way.systemClose)
            << way.name
            << (way.systemClose ? ": the poller stops at once"
                                : ": the poller is left to the shutdown");
    }
    static void expectTheQuestion(const RecordedBox &box, const char *name) {
        EXPECT_EQ(box.owner, appState.windowHandle.load()) << name;
        EXPECT_EQ(box.caption, "Quillmere") << name;
        EXPECT_EQ(box.text, "Quillmere is still working on the cabinet.\r\nIf you close it now, "
                            "the cabinet may be left half installed.\r\n\r\nClose anyway?")
            << name;
        EXPECT_EQ(box.type, messageBoxYesNo | messageBoxIconWarning | messageBoxDefaultSecond)
            << name;
        EXPECT_EQ(box.type, 0x134u) << name;
    }
};

TEST_F(CloseRequest, WithNoOperationEveryWayClosesAtOnceWithoutAsking) {
    for (OperationStage stage : {Idle, Done, Failed}) {
        for (const Way &way : ways) {
            startAfresh(stage);
            sendUserAction(way.action);
            settle([] { return !appState.appRunning.load(); });
            expectClosedAs(way);
            EXPECT_TRUE(recorded().boxes.empty()) << way.name << ", stage " << stage;
        }
    }
}

struct RunningCase {
    const Way &way;
    OperationStage stage;
};

TEST_F(CloseRequest, WhileAnOperationRunsNoLeavesEverythingRunning) {
    answerBoxesWith(messageBoxChoseNo);
    std::vector<RunningCase> cases;
    for (const Way &way : ways)
        cases.push_back({way, CopyingDiscs});
    for (OperationStage stage : runningStages)
        cases.push_back({ways[0], stage});
    for (const RunningCase &c : cases) {
        startAfresh(c.stage);
        sendUserAction(c.way.action);
        if (!c.way.asks) {
            settle([] { return !appState.appRunning.load(); });
            expectClosedAs(c.way);
            EXPECT_TRUE(recorded().boxes.empty()) << c.way.name;
            continue;
        }
        settle(asked);
        settleAWhile();
        const Recording seen = recorded();
        ASSERT_EQ(seen.boxes.size(), 1u) << c.way.name << ", stage " << c.stage;
        expectTheQuestion(seen.boxes[0], c.way.name);
        EXPECT_TRUE(appState.appRunning) << c.way.name;
        EXPECT_TRUE(appState.pollerRunning) << c.way.name;
        EXPECT_EQ(appState.operationStage.load(), c.stage) << c.way.name;
    }
    // The tool still runs: nothing was stopped.
    resetAppState();
    ASSERT_TRUE(prepareAdb());
    char output[1024];
    EXPECT_EQ(runAdb("devices", output, sizeof output, 30000), 0);
    EXPECT_NE(std::string(output).find(simCabinetSerial), std::string::npos) << output;
}

// A tool run that would hang for 20 s, on a thread of its own as the worker runs it.
struct HangingRun {
    std::thread thread;
    int32_t result = 0;
    uint64_t endedAt = 0;
    void start() {
        thread = std::thread([this] {
            char output[1024];
            result = runAdb("shell am force-stop com.arcade", output, sizeof output, 60000);
            endedAt = wallMilliseconds();
        });
    }
    ~HangingRun() {
        if (thread.joinable())
            thread.join();
    }
};

TEST_F(CloseRequest, WhileAnOperationRunsYesEndsTheRunUnderWayForGoodThenCloses) {
    answerBoxesWith(messageBoxChoseYes);
    for (const Way &way : ways) {
        if (!way.asks)
            continue;
        startAfresh(CopyingDiscs);
        ASSERT_TRUE(prepareAdb()) << way.name;
        char work[pathSize];
        copyWorkDir(work, sizeof work);
        cabinet.write("log", "");
        cabinet.write("faults", "shell am force-stop com.arcade\t1\thang\t20000\n");
        HangingRun run;
        run.start();
        // The simulator logs the command before it starts to hang.
        for (int i = 0; i < 1500 && cabinet.log().empty(); i++)
            sleepMilliseconds(20);
        ASSERT_FALSE(cabinet.log().empty()) << way.name << ": the run never started";
        const unsigned long client = cabinet.lastProcess("client");

        const uint64_t sent = wallMilliseconds();
        sendUserAction(way.action);
        settle([] { return !appState.appRunning.load(); });
        run.thread.join();
        expectClosedAs(way);
        const Recording seen = recorded();
        ASSERT_EQ(seen.boxes.size(), 1u) << way.name;
        expectTheQuestion(seen.boxes[0], way.name);
        ASSERT_LT(run.endedAt - sent, 10000u) << way.name << ": the hanging run ended late";
        EXPECT_NE(run.result, 0) << way.name;
        for (int i = 0; i < 250 && processAlive(client); i++)
            sleepMilliseconds(20);
        EXPECT_FALSE(processAlive(client)) << way.name << ": the tool's process is left";
        if (way.systemClose)
            expectWorkFolderRemoved(work);

        // No later run reaches the cabinet, from a work folder that holds the tool.
        ASSERT_TRUE(prepareAdb()) << way.name;
        char output[64] = "untouched";
        EXPECT_EQ(runAdb("devices", output, sizeof output, 30000), -1) << way.name;
        EXPECT_STREQ(output, "") << way.name;
        EXPECT_EQ(cabinet.log().size(), 1u) << way.name << ": a later run reached the cabinet";
        resumeToolRuns();
        removeWorkDir();
    }
}

// The system's box runs a message loop of its own: a second close that arrives while the question
// is open is the same request, and asks nothing more. Sent once only, so that a broken guard shows
// as a second box rather than as boxes without end.
std::atomic<bool> closedAgain{false};
void closeAgainWhileAsked() {
    if (closedAgain.exchange(true))
        return;
    for (UserAction action :
         {UserAction::CloseMessage, UserAction::CloseIconClick, UserAction::EscapeKey}) {
        sendUserAction(action);
        for (int i = 0; i < 20; i++) {
            pumpWindowMessages();
            sleepMilliseconds(10);
        }
    }
}

TEST_F(CloseRequest, ClosingAgainWhileAskedAsksNothingMore) {
    answerBoxesWith(messageBoxChoseNo);
    whileABoxIsOpen(closeAgainWhileAsked);
    for (const Way &way : ways) {
        if (!way.asks)
            continue;
        startAfresh(CopyingDiscs);
        closedAgain = false;
        sendUserAction(way.action);
        settle(asked);
        settleAWhile();
        EXPECT_TRUE(closedAgain) << way.name;
        EXPECT_EQ(recorded().boxes.size(), 1u) << way.name;
        EXPECT_TRUE(appState.appRunning) << way.name;
        EXPECT_TRUE(appState.pollerRunning) << way.name;
    }
}

// The box's answer decides alone: an answer other than Yes (the box could not be shown, or was
// closed without a button) closes nothing.
TEST_F(CloseRequest, OnlyYesCloses) {
    struct AnswerCase {
        int32_t answer;
        bool closes;
    };
    const AnswerCase cases[] = {{messageBoxChoseYes, true},
                                {messageBoxChoseNo, false},
                                {0, false},
                                {messageBoxChoseOk, false}};
    for (const AnswerCase &c : cases) {
        answerBoxesWith(c.answer);
        startAfresh(InstallingLauncher);
        requestClose(CloseWay::EscapeKey);
        EXPECT_EQ(appState.appRunning.load(), !c.closes) << "answer " << c.answer;
        EXPECT_EQ(recorded().boxes.size(), 1u) << "answer " << c.answer;
        resumeToolRuns();
    }
}

} // namespace
