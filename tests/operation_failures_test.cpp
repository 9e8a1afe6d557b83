// Failures an owner can act on: the cause under the failure text, and a pulled cable noticed
// within seconds whatever step is under way.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "adb/link_watch.h"
#include "app/app_state.h"
#include "cabinet/operations.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/discs_folder.h"
#include "tests/support/test_environment.h"

namespace {

const char linkLostText[] = "Lost the link to the cabinet.\nCheck the cable, try again.";

std::string causeText() {
    char text[causeTextSize];
    copyCauseText(text, sizeof text);
    return text;
}

using OperationFailures = OperationTest;

// Each failure keeps its own text and gets the cause adb's words show; words with no cause known
// get none, and a new operation clears the last one's.
TEST_F(OperationFailures, TheCauseFollowsAdbsWords) {
    discs.addFolder("Racing", {{"a.iso", std::string(1000, 'r')}});
    const struct {
        const char *name;
        const char *fault;
        const char *firstLine;
        const char *cause;
    } cases[] = {
        {"storage full",
         "install -r Emulator.apk\t1\tanswer\t1\tadb: failed to install "
         "Emulator.apk: Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n",
         "Emulator install failed.", "The cabinet's storage is full.\nFree space or remove discs."},
        {"installing over USB off",
         "install -r Launcher.apk\t1\tanswer\t1\tadb: failed to install "
         "Launcher.apk: Failure [-111]\\n",
         "Launcher install failed.", "Installing over USB is off.\nTurn on Install via USB."},
        {"a disc the cabinet refused",
         "push\t1\tanswer\t1\tadb: error: failed to copy 'a.iso' to '/sdcard/roms/Racing/a.iso': "
         "remote couldn't create file: Read-only file system\\n",
         "Copying discs failed.", "The cabinet refused the files.\nRestart it and try again."},
        {"words with no cause", "push\t1\tanswer\t1\tadb: error: something new\\n",
         "Copying discs failed.", ""},
    };
    for (const auto &c : cases) {
        VirtualClock::now += 1000;
        cabinet.write("faults", std::string(c.fault) + "\n");
        ASSERT_TRUE(beginOperation());
        EXPECT_EQ(causeText(), "") << "a new operation clears the last cause";
        installWorker(nullptr);
        EXPECT_EQ(appState.operationStage.load(), Failed) << c.name;
        EXPECT_EQ(statusText().rfind(std::string(c.firstLine) + "\n", 0), 0u) << statusText();
        EXPECT_EQ(causeText(), c.cause) << c.name;
    }
}

// A pulled cable ends the run under way within seconds, even one that would wait for minutes,
// and the operation fails with its own text and the link's cause; a drop adb rides out is none.
TEST_F(OperationFailures, APulledCableIsNoticedWithinSeconds) {
    cabinet.write("packages/com.arcade", "data\n");
    cabinet.write("packages/com.zezuz.oneupvantormd17", "data\n");
    // The first uninstall waits as adb does for a cabinet that has gone.
    cabinet.write("faults", "uninstall com.zezuz\t1\thang\t120000\n");
    std::atomic<uint64_t> pulledAt{0};
    std::thread cable([&] {
        // The cable comes out once the uninstall is under way.
        for (int i = 0; i < 3000; i++) {
            const std::vector<std::vector<std::string>> ran = commands();
            if (std::find(ran.begin(), ran.end(), words("uninstall com.zezuz.oneupvantormd17")) !=
                ran.end())
                break;
            sleepMilliseconds(10);
        }
        sleepMilliseconds(500);
        pulledAt = wallMilliseconds();
        cabinet.setLink("none");
    });
    restoreWorker(nullptr);
    const uint64_t failedAt = wallMilliseconds();
    cable.join();
    EXPECT_EQ(appState.operationStage.load(), Failed);
    EXPECT_EQ(statusText().rfind("Restore failed.\n", 0), 0u) << statusText();
    EXPECT_EQ(causeText(), linkLostText);
    EXPECT_LT(failedAt - pulledAt, 10000u) << "noticed within 10 s of the pull";
    const std::vector<std::vector<std::string>> ran = commands();
    EXPECT_EQ(std::count(ran.begin(), ran.end(), words("uninstall com.arcade")), 0)
        << "nothing more is sent to a cabinet that went away";
}

// adb's server is ended under a step (another program's adb, or "adb kill-server"): once the
// cabinet is listed again the step runs once more, and the operation ends as it would have. Ended
// again under the same step, the operation fails with the step's own words and a cause that says
// another program is using adb.
TEST_F(OperationFailures, AServerEndedUnderAStepRunsItOnceMore) {
    const char doneText[] = "Done!\nPicking a game goes black\nfor a moment - press START.";
    const char restoredText[] = "Restored.\nThe cabinet is back to\nits original software.";
    // Named where the program that holds adb's port is known; the simulator's server holds none.
    const char otherAdb[] = "Another program uses adb";
    const struct {
        const char *name;
        bool restore;
        const char *fault;
        const char *step; // the command line the server was ended under
        int runs;         // how often it ran
        const char *text; // the status text's start at the end
        const char *cause;
    } cases[] = {
        {"once, under the launcher's install", false,
         "install -r Launcher.apk\t1\tend-server\t1\tadb: failed to install Launcher.apk: "
         "Performing Streamed Install\\n",
         "install -r Launcher.apk", 2, doneText, ""},
        {"twice, under the launcher's install", false,
         "install -r Launcher.apk\t2\tend-server\t1\tadb: failed to install Launcher.apk: "
         "Performing Streamed Install\\n",
         "install -r Launcher.apk", 2,
         "Launcher install failed.\nadb: failed to install Launcher.apk: Performing Streamed "
         "Install",
         otherAdb},
        {"once, under a disc folder's copy", false, "push\t1\tend-server\t1\t",
         "shell mkdir -p /sdcard/roms/system /sdcard/roms/saves", 2, doneText, ""},
        {"once, under the launcher's uninstall", true, "uninstall com.arcade\t1\tend-server\t0\t",
         "uninstall com.arcade", 2, restoredText, ""},
    };
    discs.addFolder("Racing", {{"a.iso", std::string(1000, 'r')}});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock::now += 1000;
        cabinet.write("packages/com.arcade", c.restore ? "data\n" : "system\n");
        cabinet.write("packages/com.zezuz.oneupvantormd17", c.restore ? "data\n" : "system\n");
        cabinet.write("faults", std::string(c.fault) + "\n");
        cabinet.write("log", "");
        ASSERT_TRUE(beginOperation());
        if (c.restore)
            restoreWorker(nullptr);
        else
            installWorker(nullptr);
        EXPECT_EQ(statusText().rfind(c.text, 0), 0u) << statusText();
        if (c.cause[0] == '\0')
            EXPECT_EQ(causeText(), "");
        else
            EXPECT_EQ(causeText().rfind(c.cause, 0), 0u) << causeText();
        const std::vector<std::vector<std::string>> ran = commands();
        EXPECT_EQ(std::count(ran.begin(), ran.end(), words(c.step)), c.runs);
    }
}

// A build whose device list ends after each list while its server stays is no restarted server:
// the watch finds the server there, and nothing runs twice.
TEST_F(OperationFailures, ListsThatMerelyEndAreNoRestartedServer) {
    discs.addFolder("Racing", {{"a.iso", std::string(1000, 'r')}});
    cabinet.write("faults", "track-devices\t*\tanswer\t0\t0013R58M12ABCDE\tdevice\\n\n");
    installWorker(nullptr);
    EXPECT_EQ(statusText(), "Done!\nPicking a game goes black\nfor a moment - press START.");
    EXPECT_EQ(causeText(), "");
    const std::vector<std::vector<std::string>> ran = commands();
    EXPECT_GE(std::count(ran.begin(), ran.end(), words("track-devices")), 2)
        << "the lists asked for again";
    for (const char *step :
         {"install -r Emulator.apk", "install -r Launcher.apk", "shell am force-stop com.arcade"})
        EXPECT_EQ(std::count(ran.begin(), ran.end(), words(step)), 1) << step;
}

TEST_F(OperationFailures, AShortDropIsRiddenOut) {
    cabinet.write("packages/com.arcade", "data\n");
    cabinet.write("faults", "uninstall com.zezuz\t1\tdelay\t4000\n");
    std::thread cable([&] {
        sleepMilliseconds(1500);
        cabinet.setLink("none");
        sleepMilliseconds(1000);
        cabinet.setLink("ready");
    });
    restoreWorker(nullptr);
    cable.join();
    EXPECT_EQ(statusText(), "Restored.\nThe cabinet is back to\nits original software.");
    EXPECT_EQ(causeText(), "");
}

} // namespace

namespace {

// A list as adb's track-devices sends it: only the cabinet's own line, as a usable device, counts.
TEST(LinkWatch, OnlyTheCabinetListedAsUsableCounts) {
    const struct {
        const char *list;
        bool usable;
    } cases[] = {
        {"R58M12ABCDE\tdevice\n", true},
        {"PHONE1\tdevice\nR58M12ABCDE\tdevice\n", true},
        {"R58M12ABCDE\toffline\n", false},
        {"R58M12ABCDE\tunauthorized\n", false},
        {"R58M12ABCDEF\tdevice\n", false},
        {"XR58M12ABCDE\tdevice\n", false},
        {"", false},
        {"R58M12ABCDE\tdevice", true},
        {"R58M12ABCDE\tdevice product:arcade model:VM17 transport_id:3\n", true},
        {"R58M12ABCDE\tdevices\n", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listedAsUsable(c.list, strlen(c.list), "R58M12ABCDE"), c.usable) << c.list;
}

} // namespace
