// The system stays awake while an install or restore runs, and is let go when it ends, done or
// failed, before the box that ends an install waits for the owner.
#include <atomic>
#include <gtest/gtest.h>
#include <string>

#include "app/app_state.h"
#include "cabinet/operations.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/system_awake.h"
#include "tests/support/test_environment.h"

namespace {

class SystemAwake : public ::testing::Test {
  protected:
    std::string folder;
    void SetUp() override {
        folder = scratchFolder("awake-" + folderNameForThisRun());
        useInhibitorStandIn(folder);
    }
    void TearDown() override {
        releaseSystemAwake();
        removeInhibitorStandIn();
        removeTree(folder);
    }
};

TEST_F(SystemAwake, HeldUntilReleasedOnce) {
    EXPECT_FALSE(systemHeldAwake(false));
    holdSystemAwake();
    EXPECT_TRUE(systemHeldAwake(true));
    holdSystemAwake(); // already held: nothing more
    releaseSystemAwake();
    EXPECT_FALSE(systemHeldAwake(false));
    releaseSystemAwake(); // nothing held: nothing to do
    EXPECT_FALSE(systemHeldAwake(false));
#ifndef _WIN32
    EXPECT_EQ(inhibitorArguments(), "--what=sleep:idle\n--who=Quillmere\n--why=Working on the "
                                    "cabinet\n--mode=block\ncat\n");
#endif
}

#ifndef _WIN32
// A desktop without systemd-inhibit gets nothing, and the operation goes on all the same.
TEST_F(SystemAwake, WithoutSystemdInhibitNothingIsHeld) {
    removeInhibitorStandIn();
    const char *path = getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    setEnvironment("PATH", folder.c_str()); // a folder holding no such program
    const uint64_t start = wallMilliseconds();
    holdSystemAwake();
    releaseSystemAwake();
    setEnvironment("PATH", saved.c_str());
    EXPECT_LT(wallMilliseconds() - start, 1000u);
}
#endif

std::atomic<int> heldWhileWorking{-1};
std::atomic<int> heldWhileTheBoxIsOpen{-1};

void lookWhileWorking(const char *text) {
    if (std::string(text) == "Installing emulator..." ||
        std::string(text) == "Restoring original software...")
        heldWhileWorking = systemHeldAwake(true) ? 1 : 0;
}

void lookWhileTheBoxIsOpen() { heldWhileTheBoxIsOpen = systemHeldAwake(false) ? 1 : 0; }

class OperationAwake : public OperationTest {
  protected:
    std::string folder;
    void SetUp() override {
        OperationTest::SetUp();
        folder = scratchFolder("awake-" + folderNameForThisRun());
        useInhibitorStandIn(folder);
    }
    void TearDown() override {
        releaseSystemAwake();
        removeInhibitorStandIn();
        removeTree(folder);
        OperationTest::TearDown();
    }
};

TEST_F(OperationAwake, HeldWhileTheOperationRunsAndLetGoAtItsEnd) {
    struct Case {
        const char *name;
        bool restore;
        const char *fault; // null: none
        OperationStage end;
    };
    const Case cases[] = {
        // First, while the cabinet holds neither package.
        {"failed install", false, "install -r Emulator.apk\t*\tanswer\t1\tFailure [NOPE]", Failed},
        {"install", false, nullptr, Done},
        {"restore", true, nullptr, Done},
        {"restore without a cabinet", true, "devices\t*\tanswer\t0\tList of devices attached\\n",
         Failed},
    };
    for (const Case &c : cases) {
        cabinet.write("faults", c.fault != nullptr ? std::string(c.fault) + "\n" : "");
        heldWhileWorking = -1;
        heldWhileTheBoxIsOpen = -1;
        whenStatusTextWritten(lookWhileWorking);
        whileABoxIsOpen(lookWhileTheBoxIsOpen);
        // A work folder of its own: on Windows the server started from the last one keeps it.
        VirtualClock::now += 1000;
        ASSERT_TRUE(beginOperation());
        if (c.restore)
            restoreWorker(nullptr);
        else
            installWorker(nullptr);
        whenStatusTextWritten(nullptr);
        whileABoxIsOpen(nullptr);
        EXPECT_EQ(appState.operationStage.load(), c.end) << c.name;
        if (c.end == Done || !c.restore) { // the restore that fails never begins its work
            EXPECT_EQ(heldWhileWorking.load(), 1) << c.name;
        }
        EXPECT_FALSE(systemHeldAwake(false)) << c.name << ": let go at the end";
        if (!c.restore && c.end == Done) {
            EXPECT_EQ(heldWhileTheBoxIsOpen.load(), 0) << "the box waits with the system let go";
        }
    }
}

} // namespace
