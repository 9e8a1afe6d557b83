// Installs that move only what changed: a disc file the cabinet holds as it is here is not sent
// again, nor a package it holds byte for byte, and the copy is weighed against the room on the
// cabinet before anything changes.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "app/app_state.h"
#include "cabinet/operations.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/discs_folder.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::vector<std::string>>;

const char doneText[] = "Done!\nPicking a game goes black\nfor a moment - press START.";

class RepeatInstall : public OperationTest {
  protected:
    // One more install, as a click starts it.
    void installAgain() {
        VirtualClock::now += 1000; // a new operation, a new folder
        clearRecording();
        cabinet.write("log", "");
        ASSERT_TRUE(beginOperation());
        installWorker(nullptr);
    }
    bool ran(const std::string &line) const {
        const Lines all = commands();
        return std::find(all.begin(), all.end(), words(line)) != all.end();
    }
    // The progress line's last figures for the disc copy, "N of T MB - 100%", or "" for none.
    std::string discsDone() const {
        const std::vector<std::string> lines = recorded().progress;
        std::string last;
        for (const std::string &line : lines)
            if (line.find("100%") != std::string::npos)
                last = line;
        return last;
    }
};

// A second install finds both packages and every disc file in place: nothing is installed or
// sent again, and no progress figure stands still for a copy with nothing to send.
TEST_F(RepeatInstall, NothingNewSendsNothing) {
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}});
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);

    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_TRUE(discs.matchesCabinet(cabinet));
    const std::vector<std::string> texts = recorded().texts;
    for (const char *text : {"Emulator already installed.", "Launcher already installed."})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_FALSE(ran("install -r Emulator.apk"));
    EXPECT_FALSE(ran("install -r Launcher.apk"));
    EXPECT_FALSE(ran("shell df /sdcard")) << "nothing to weigh against the room";
    for (const std::string &line : recorded().progress)
        EXPECT_EQ(line, "") << "no figure for a copy that sends nothing";
}

// A file changed since and a folder new since travel; what the cabinet holds as it is here does
// not, and the progress line counts only what travels.
TEST_F(RepeatInstall, OnlyWhatChangedTravels) {
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}, {"b.cue", "cue"}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(200000, 'p')}});
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    EXPECT_EQ(discsDone(), "0.5 of 0.5 MB - 100%");

    discs.addFolder("Racing", {{"b.cue", std::string(100000, 'c')}});  // grown
    discs.addFolder("Shooter", {{"s.iso", std::string(150000, 's')}}); // new
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_TRUE(discs.matchesCabinet(cabinet));
    EXPECT_EQ(discsDone(), "0.2 of 0.2 MB - 100%") << "the grown file and the new folder";
}

// adbd removes a file's old copy before it writes the new one: on a nearly full cabinet a file
// whose time alone moved is copied, and so is one that grew by less than the room left.
TEST_F(RepeatInstall, AFileTheCabinetHoldsNeedsOnlyWhatItGrowsBy) {
    discs.addFolder("Racing",
                    {{"a.iso", std::string(600000, 'r')}, {"b.cue", std::string(1000, 'c')}});
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    const fs::path copy = fs::path(cabinet.folder) / "sdcard" / "roms" / "Racing" / "a.iso";
    fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    discs.addFolder("Racing", {{"b.cue", std::string(3000, 'c')}}); // 2000 bytes more
    cabinet.write("storage-room", "4096\n");
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_TRUE(discs.matchesCabinet(cabinet));
    EXPECT_EQ(discsDone(), "0.6 of 0.6 MB - 100%");
}

// A retry after a pulled cable sends what had not arrived whole, and no package again: on
// Android 7 the file the cable cut short stays, shorter, and is sent again whole.
TEST_F(RepeatInstall, ARetryAfterAPulledCableGoesOnWhereItStopped) {
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(200000, 'p')}});
    cabinet.write("android", "7\n");
    const std::vector<std::string> order = discs.folderOrder();
    const uint64_t firstBytes = order.front() == "Racing" ? 300000 : 200000;
    cabinet.write("drop-after", std::to_string(firstBytes + 50000) + "\n");
    installWorker(nullptr);
    ASSERT_EQ(appState.operationStage.load(), Failed);
    ASSERT_EQ(statusText().rfind("Copying discs failed.\n" + order.back() + "\n", 0), 0u)
        << statusText();

    cabinet.setLink("ready"); // plugged in again
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_TRUE(discs.matchesCabinet(cabinet));
    EXPECT_FALSE(ran("install -r Emulator.apk"));
    EXPECT_FALSE(ran("install -r Launcher.apk"));
    const std::string rest =
        order.back() == "Racing" ? "0.3 of 0.3 MB - 100%" : "0.2 of 0.2 MB - 100%";
    EXPECT_EQ(discsDone(), rest) << "only the folder the cable cut short";
}

// A package the cabinet holds in another version, or whose hash cannot be had, is installed.
TEST_F(RepeatInstall, APackageNotCertainlyThereIsInstalled) {
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    const struct {
        const char *name;
        const char *change; // a state file of the cabinet, and its new content
        const char *bytes;
        const char *fault;
    } cases[] = {
        {"another version", "installed/com.arcade.apk", "an older launcher", ""},
        {"no sha1sum", nullptr, nullptr,
         "shell sha1sum\t2\tanswer\t127\t/system/bin/sh: sha1sum: not found\\n\n"},
    };
    for (const auto &c : cases) {
        if (c.change != nullptr)
            cabinet.write(c.change, c.bytes);
        cabinet.write("faults", c.fault);
        installAgain();
        EXPECT_EQ(statusText(), doneText) << c.name;
        EXPECT_TRUE(ran("install -r Launcher.apk")) << c.name;
    }
}

// The room on the cabinet is weighed before anything changes: a copy that cannot fit changes
// nothing and says how much is to copy and how much is free; one that fits exactly is made. The
// cabinet keeps apps and /sdcard on one storage, so the packages count too, each while it installs
// and the discs once both are in; where it keeps apps apart, the discs alone count against
// /sdcard's room.
TEST_F(RepeatInstall, RoomIsWeighedBeforeAnythingChanges) {
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(250000, 'p')}});
    // The stand-in packages: 256 KiB and 1 MiB.
    const uint64_t everything = 550000 + 262144 + 1048576;
    struct RoomCase {
        const char *name;
        uint64_t sdcardRoom;
        const char *dataRoom; // null: apps share /sdcard's storage
        const char *refusal;  // null: the install is made
    };
    const RoomCase cases[] = {
        {"room for the discs alone", 700000, nullptr,
         "Not enough space on the cabinet.\n1.8 MB to copy, 0.6 MB free.\nRemove some disc "
         "folders."},
        {"room for neither", 300000, nullptr,
         "Not enough space on the cabinet.\n1.8 MB to copy, 0.2 MB free.\nRemove some disc "
         "folders."},
        {"apps kept apart, with little room of their own", 300000, "5000000",
         "Not enough space on the cabinet.\n0.5 MB to copy, 0.2 MB free.\nRemove some disc "
         "folders."},
        {"apps kept apart", 600000, "5000000", nullptr},
        {"exactly enough for everything", everything, nullptr, nullptr},
    };
    for (const RoomCase &c : cases) {
        SCOPED_TRACE(c.name);
        cabinet.write("packages/com.arcade", "system\n");
        cabinet.write("packages/com.zezuz.oneupvantormd17", "system\n");
        cabinet.write("installed/com.arcade.apk", "");
        cabinet.write("installed/com.zezuz.oneupvantormd17.apk", "");
        for (const char *name : {"Racing", "Puzzle"})
            removeTree(joinPath(joinPath(joinPath(cabinet.folder, "sdcard"), "roms"), name));
        cabinet.write("storage-room", std::to_string(c.sdcardRoom) + "\n");
        if (c.dataRoom != nullptr)
            cabinet.write("data-room", std::string(c.dataRoom) + "\n");
        else
            removeTree(joinPath(cabinet.folder, "data-room"));
        installAgain();
        if (c.refusal != nullptr) {
            EXPECT_EQ(appState.operationStage.load(), Failed);
            EXPECT_EQ(statusText(), c.refusal);
            EXPECT_TRUE(commands().back() == words("shell df /data") ||
                        commands().back() == words("shell df /sdcard"))
                << "nothing after the weighing";
            EXPECT_FALSE(ran("shell am force-stop com.arcade"));
            EXPECT_EQ(cabinet.read("packages/com.arcade"), "system\n");
        } else {
            EXPECT_EQ(statusText(), doneText);
            EXPECT_TRUE(discs.matchesCabinet(cabinet));
            EXPECT_EQ(cabinet.read("packages/com.arcade"), "data");
        }
    }
}

} // namespace
