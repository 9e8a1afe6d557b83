// What a disc folder's copy will send, weighed against the cabinet's answer about its copies.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "adb/tool_runner.h"
#include "cabinet/disc_plan.h"
#include "platform/platform.h"
#include "tests/support/test_environment.h"

namespace {

struct LocalFile {
    std::string relative; // '/' between names
    std::string bytes;
};

class DiscPlan : public ::testing::Test {
  protected:
    std::string folder;
    void SetUp() override {
        folder = scratchFolder("disc plan " + folderNameForThisRun());
        const LocalFile files[] = {{"track.bin", std::string(3000, 't')},
                                   {"game.cue", "FILE \"track.bin\" BINARY\n"},
                                   {"saves/slot 1.sav", std::string(100, 's')}};
        for (const LocalFile &file : files) {
            std::string path = folder + platformPathSeparator;
            for (char c : file.relative)
                path += c == '/' ? platformPathSeparator : c;
            if (file.relative.find('/') != std::string::npos)
                makeFolder(joinPath(folder, "saves"));
            writeFile(path, file.bytes);
        }
    }
    void TearDown() override { removeTree(folder); }
    static void makeFolder(const std::string &path) {
        if (!pathExists(path))
            createPrivateFolder(path.c_str());
    }
    // The cabinet's line for a local file as it is here: "SIZE TIME PATH".
    // `folderName` and `shownAs` name the folder and the file as the cabinet lists them.
    std::string lineOf(const std::string &relative, long long sizeChange = 0,
                       long long timeChange = 0, const std::string &folderName = "Racing",
                       const std::string &shownAs = "") const {
        std::string path = folder + platformPathSeparator;
        for (char c : relative)
            path += c == '/' ? platformPathSeparator : c;
        uint64_t size = 0;
        int64_t time = 0;
        EXPECT_TRUE(fileSizeAndTime(path.c_str(), &size, &time)) << path;
        return std::to_string(static_cast<long long>(size) + sizeChange) + " " +
               std::to_string(static_cast<long long>(time) + timeChange) + " /sdcard/roms/" +
               folderName + "/" + (shownAs.empty() ? relative : shownAs);
    }
};

const uint64_t trackBytes = 3000;
const uint64_t cueBytes = 24;
const uint64_t saveBytes = 100;
const uint64_t allBytes = trackBytes + cueBytes + saveBytes;

// A file travels unless the cabinet holds one of the same size and time, as adb's --sync decides;
// whatever the answer, line ends as either system writes them. What the copy adds to the cabinet's
// storage is what each file grows by: adbd removes the old copy before it writes the new one.
TEST_F(DiscPlan, OnlyWhatTheCabinetDoesNotHoldAsItIsTravels) {
    struct PlanCase {
        const char *name;
        std::string listing;
        uint64_t travel;
        uint64_t growth;
    };
    const PlanCase cases[] = {
        {"all there",
         lineOf("track.bin") + "\n" + lineOf("game.cue") + "\n" + lineOf("saves/slot 1.sav") + "\n",
         0, 0},
        {"in another order, CR LF",
         lineOf("saves/slot 1.sav") + "\r\n" + lineOf("track.bin") + "\r\n" + lineOf("game.cue") +
             "\r\n",
         0, 0},
        {"one cut short by a pulled cable",
         lineOf("track.bin", -1000, 7) + "\n" + lineOf("game.cue") + "\n" +
             lineOf("saves/slot 1.sav") + "\n",
         trackBytes, 1000},
        {"one changed since, same size",
         lineOf("track.bin") + "\n" + lineOf("game.cue", 0, -60) + "\n" +
             lineOf("saves/slot 1.sav") + "\n",
         cueBytes, 0},
        {"one larger on the cabinet",
         lineOf("track.bin", 500) + "\n" + lineOf("game.cue") + "\n" + lineOf("saves/slot 1.sav") +
             "\n",
         trackBytes, 0},
        {"one not there yet", lineOf("track.bin") + "\n" + lineOf("game.cue") + "\n", saveBytes,
         saveBytes},
        {"another file beside them",
         lineOf("track.bin") + "\n" + lineOf("game.cue") + "\n" + lineOf("saves/slot 1.sav") +
             "\n1 1 /sdcard/roms/Racing/old.bin\n",
         0, 0},
        {"names in other cases, as /sdcard keeps them",
         lineOf("track.bin", 0, 0, "racing", "TRACK.BIN") + "\n" +
             lineOf("game.cue", 0, 0, "RACING", "Game.Cue") + "\n" +
             lineOf("saves/slot 1.sav", 0, 0, "Racing", "SAVES/Slot 1.SAV") + "\n",
         0, 0},
        {"another version in other cases",
         lineOf("track.bin", -1000, 7, "Racing", "Track.Bin") + "\n" + lineOf("game.cue") + "\n" +
             lineOf("saves/slot 1.sav") + "\n",
         trackBytes, 1000},
        {"a name that only begins like one", lineOf("track.bin") + ".bak\n", allBytes, allBytes},
        {"the folder not there", "find: /sdcard/roms/Racing: No such file or directory\n", allBytes,
         allBytes},
        {"an empty folder", "", allBytes, allBytes},
    };
    for (const PlanCase &c : cases) {
        FolderPlan plan;
        planFromListing(folder.c_str(), "/sdcard/roms/Racing", c.listing.c_str(),
                        c.listing.rfind("find:", 0) == 0 ? 1 : 0, true, &plan);
        EXPECT_TRUE(plan.certain) << c.name;
        EXPECT_EQ(plan.localBytes, allBytes) << c.name;
        EXPECT_EQ(plan.travelBytes, c.travel) << c.name;
        EXPECT_EQ(plan.growthBytes, c.growth) << c.name;
        EXPECT_FALSE(plan.holdsHugeFile) << c.name;
    }
}

// A file of 4 GiB or more that the cabinet holds as it is here never travels, and the plan says
// the folder holds one, so that its copy leaves it alone; one in another version travels whole.
TEST_F(DiscPlan, AHugeFileTheCabinetHoldsStaysWhereItIs) {
    const std::string image = joinPath(folder, "disc.img");
    writeFile(image, "");
    std::filesystem::resize_file(image, hugeFileBytes + 4096); // sparse: nothing is written
    const std::string others =
        lineOf("track.bin") + "\n" + lineOf("game.cue") + "\n" + lineOf("saves/slot 1.sav") + "\n";
    FolderPlan plan;
    std::string listing = others + lineOf("disc.img") + "\n";
    planFromListing(folder.c_str(), "/sdcard/roms/Racing", listing.c_str(), 0, true, &plan);
    EXPECT_EQ(plan.travelBytes, 0u);
    EXPECT_TRUE(plan.holdsHugeFile);
    listing = others + lineOf("disc.img", 0, -1) + "\n";
    planFromListing(folder.c_str(), "/sdcard/roms/Racing", listing.c_str(), 0, true, &plan);
    EXPECT_EQ(plan.travelBytes, hugeFileBytes + 4096);
    EXPECT_EQ(plan.growthBytes, 0u);
    EXPECT_FALSE(plan.holdsHugeFile);
}

// An answer that is not understood whole says nothing certain: everything counts as travelling,
// and the plan says it is not certain, so that no copy is refused for want of room on its word.
TEST_F(DiscPlan, AnAnswerNotUnderstoodWholeSendsEverything) {
    const std::string all =
        lineOf("track.bin") + "\n" + lineOf("game.cue") + "\n" + lineOf("saves/slot 1.sav") + "\n";
    struct UnsureCase {
        const char *name;
        std::string listing;
        int32_t result;
        bool whole;
    };
    const UnsureCase cases[] = {
        {"no find on the cabinet", "/system/bin/sh: find: not found\n", 127, true},
        {"find without -exec +", "find: Unknown option '+'\n", 1, true},
        {"the device went away", "error: device 'R58M12ABCDE' not found\n", 1, true},
        {"past its limit", all, childStillRunning, true},
        {"the tool did not run", "", -1, true},
        {"cut at the buffer's end", all, 0, false},
        {"a stat that failed among them",
         all + "stat: '/sdcard/roms/Racing/x': Permission denied\n", 1, true},
        {"another folder's files", lineOf("track.bin") + "\n1 1 /sdcard/roms/Other/a\n", 0, true},
    };
    for (const UnsureCase &c : cases) {
        FolderPlan plan;
        planFromListing(folder.c_str(), "/sdcard/roms/Racing", c.listing.c_str(), c.result, c.whole,
                        &plan);
        EXPECT_FALSE(plan.certain) << c.name;
        EXPECT_EQ(plan.travelBytes, allBytes) << c.name;
        EXPECT_EQ(plan.localBytes, allBytes) << c.name;
    }
}

// Each folder finds its own figures by its place and its name; the certain part is kept apart.
TEST(DiscsPlanRecord, FoldersFindTheirOwnFigures) {
    static DiscsPlan plans;
    startDiscsPlan(&plans);
    addToDiscsPlan(&plans, "One", {100, 40, 30, true, false});
    addToDiscsPlan(&plans, "Two", {500, 500, 500, false, false});
    addToDiscsPlan(&plans, "Three", {200, 50, 50, true, false});
    EXPECT_EQ(plans.travelBytes, 590u);
    EXPECT_EQ(plans.certainTravelBytes, 90u);
    EXPECT_EQ(plans.certainGrowthBytes, 80u);
    EXPECT_FALSE(plans.certain);
    ASSERT_NE(plannedFolder(&plans, 0, "One"), nullptr);
    EXPECT_EQ(plannedFolder(&plans, 0, "One")->travelBytes, 40u);
    EXPECT_EQ(plannedFolder(&plans, 1, "One"), nullptr) << "another folder in that place";
    ASSERT_NE(plannedFolder(&plans, 2, "Three"), nullptr);
    EXPECT_EQ(plannedFolder(&plans, 2, "Three")->growthBytes, 50u);
    EXPECT_EQ(plannedFolder(&plans, 3, "Four"), nullptr) << "one that came since";
    EXPECT_EQ(plannedFolder(nullptr, 0, "One"), nullptr);
}

} // namespace
