// Installs again, retries and failures through Debian's real adb and the emulated cabinet, judged
// by what reached the cabinet: its files with their bytes and times, the bytes it took in, the
// packages it received and the services the host opened.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "cabinet/operations.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/adb_cabinet/adb_in_place.h"
#include "tests/adb_cabinet/real_adb.h"
#include "tests/support/discs_folder.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

const char doneText[] = "Done!\nPicking a game goes black\nfor a moment - press START.";
const char restoredText[] = "Restored.\nThe cabinet is back to\nits original software.";
const char emulatorThere[] = "Emulator already installed.";
const char launcherThere[] = "Launcher already installed.";
const char linkCause[] = "Lost the link to the cabinet.\nCheck the cable, try again.";
const char storageCause[] = "The cabinet's storage is full.\nFree space or remove discs.";
const char launcher[] = "com.arcade";
const char emulator[] = "com.zezuz.oneupvantormd17";
// What a sync run costs besides the files' bytes: its questions and the SEND, DATA and DONE
// headers.
constexpr long long syncOverhead = 4096;

std::string resourceText(uint16_t id) {
    const void *data = nullptr;
    uint32_t size = 0;
    resourceBytes(id, &data, &size);
    return std::string(static_cast<const char *>(data), size);
}

// The carried packages' bytes together.
long long packagesBytes() {
    return static_cast<long long>(resourceText(emulatorPackageResource).size() +
                                  resourceText(launcherPackageResource).size());
}

long long unixTime(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}

void setUnixTime(const std::string &path, long long seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every plain file below `root`, by its path relative to it: its bytes, and its time of last
// change in whole seconds (what push --sync compares).
struct FileState {
    std::string bytes;
    long long seconds;
    bool operator==(const FileState &other) const {
        return bytes == other.bytes && seconds == other.seconds;
    }
};
void PrintTo(const FileState &file, std::ostream *out) {
    *out << file.bytes.size() << " bytes of '" << file.bytes.substr(0, 1) << "' at "
         << file.seconds;
}
std::map<std::string, FileState> filesBelow(const std::string &root) {
    std::map<std::string, FileState> files;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(root, ignored), end; it != end; it.increment(ignored))
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).generic_string()] = {
                readFile(it->path().string()), unixTime(it->path().string())};
    return files;
}

bool shown(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The disc copy's last figure, "N of T MB - 100%", or "" when none reached 100%.
std::string discsDone() {
    std::string last;
    for (const std::string &line : recorded().progress)
        if (line.find("100%") != std::string::npos)
            last = line;
    return last;
}

std::string lastCause() {
    const std::vector<std::string> causes = recorded().causes;
    return causes.empty() ? "" : causes.back();
}

class RealAdbRepeat : public RealAdbTest {
  protected:
    // One more install, as a click starts it (after a failed one, in the same work folder).
    void installAgain() {
        VirtualClock::now += 1000;
        clearRecording();
        ASSERT_TRUE(beginOperation());
        installWorker(nullptr);
    }
    std::string roms() const { return joinPath(fixture.sdcard(), "roms"); }
    // The services the cabinet heard after `before`.
    std::string heardSince(const std::string &before) const {
        const std::string now = fixture.services();
        return now.compare(0, before.size(), before) == 0 ? now.substr(before.size())
                                                          : "(the services before are gone)";
    }
    // Runs the restore, whose link the fixture drops on the way: the milliseconds from the pull
    // (the fixture writes "gone" into its control file as it drops the link) to the restore's
    // end, or noPull when the cable never came out.
    static constexpr uint64_t noPull = ~uint64_t{0};
    uint64_t restoreAfterAPull() const {
        std::atomic<bool> ended{false};
        std::atomic<uint64_t> pulledAt{0};
        std::thread watcher([&] {
            while (!ended.load() && pulledAt.load() == 0) {
                if (fixture.controlText().find("\"gone\"") != std::string::npos)
                    pulledAt.store(wallMilliseconds());
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        restoreWorker(nullptr);
        const uint64_t endedAt = wallMilliseconds();
        ended.store(true);
        watcher.join();
        return pulledAt.load() == 0 ? noPull : endedAt - pulledAt.load();
    }
    // What the failure showed, kept in the test's record (--gtest_output=xml).
    void keepWhatWasShown(const std::string &name) {
        RecordProperty(name + "-status", statusText());
        RecordProperty(name + "-cause", lastCause());
    }
};

// How a file changed since the first install: its size, or only its time of last change.
struct ChangeCase {
    const char *name;
    std::string bytes;  // the file's bytes now
    long long moved;    // seconds added to its time
    const char *figure; // the second install's last progress figure
};

void PrintTo(const ChangeCase &c, std::ostream *out) { *out << c.name; }

class RealAdbRepeatChange : public RealAdbRepeat,
                            public ::testing::WithParamInterface<ChangeCase> {};

// A second install sends only the changed file and the new folder, installs no package again, and
// leaves every file on the cabinet as it is here; a third, with nothing changed, sends nothing and
// shows no figure.
TEST_P(RealAdbRepeatChange, ASecondInstallSendsOnlyWhatChanged) {
    const ChangeCase &c = GetParam();
    discs.addFolder("Racing",
                    {{"a.iso", std::string(600000, 'r')}, {"b.cue", std::string(200000, 'c')}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(400000, 'p')}});
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    EXPECT_EQ(discsDone(), "1.2 of 1.2 MB - 100%");
    ASSERT_EQ(fixture.packagesReceived(), 2);
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));

    const std::string changed = joinPath(discs.path, "Racing/b.cue");
    const long long before = unixTime(changed);
    writeFile(changed, c.bytes);
    setUnixTime(changed, before + c.moved);
    discs.addFolder("Shooter", {{"s.iso", std::string(300000, 's')}});
    const long long travels = static_cast<long long>(c.bytes.size()) + 300000;
    const long long takenBefore = fixture.takenIn();
    const std::string heardBefore = fixture.services();
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    const long long taken = fixture.takenIn() - takenBefore;
    EXPECT_GE(taken, travels);
    EXPECT_LT(taken, travels + syncOverhead) << "files the cabinet held went again";
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
    EXPECT_EQ(fixture.packagesReceived(), 2) << "a package went again";
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
    EXPECT_EQ(fixture.packagePlace(emulator), "data");
    const std::vector<std::string> texts = recorded().texts;
    EXPECT_TRUE(shown(texts, emulatorThere));
    EXPECT_TRUE(shown(texts, launcherThere));
    EXPECT_EQ(discsDone(), c.figure) << "the total counts what travels";
    const std::string heard = heardSince(heardBefore);
    EXPECT_EQ(heard.find("install"), std::string::npos) << heard;
    EXPECT_NE(heard.find("df /sdcard"), std::string::npos) << heard;

    const long long takenThird = fixture.takenIn();
    const std::string heardThird = fixture.services();
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_LT(fixture.takenIn() - takenThird, syncOverhead) << "only the questions";
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
    EXPECT_EQ(fixture.packagesReceived(), 2);
    for (const std::string &line : recorded().progress)
        EXPECT_EQ(line, "") << "no figure for a copy that sends nothing";
    EXPECT_EQ(heardSince(heardThird).find("df /sdcard"), std::string::npos)
        << "nothing to weigh against the room";
}

const ChangeCase changeCases[] = {
    {"Grown", std::string(250000, 'C'), 0, "0.5 of 0.5 MB - 100%"},
    {"Touched", std::string(200000, 'C'), 100, "0.5 of 0.5 MB - 100%"},
};
INSTANTIATE_TEST_SUITE_P(Changes, RealAdbRepeatChange, ::testing::ValuesIn(changeCases),
                         [](const ::testing::TestParamInfo<ChangeCase> &param) {
                             return std::string(param.param.name);
                         });

// The cable comes out part-way through the second disc folder of an Android 7 cabinet, whose adbd
// keeps the file it cut short. The retry sends only what had not arrived whole, and no package.
TEST_F(RealAdbRepeat, ARetryAfterAPulledCableSendsWhatHadNotArrived) {
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}});
    discs.addFolder("Racing/tracks", {{"t.bin", std::string(70000, 't')}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(300000, 'p')}});
    discs.addFolder("Puzzle/tracks", {{"t.bin", std::string(70000, 'q')}});
    const std::string second = discs.folderOrder().back();
    const std::string android7 = "\"mode\": \"ready\", \"android\": 7";
    // The first folder whole, then half of the second's first file (adb sends a folder's files
    // before its sub-folders).
    fixture.control("{" + android7 + ", \"drop_during_push\": 520000}");
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(appState.operationStage.load(), Failed);
    const std::string file = second + "/" + (second == "Racing" ? "a.iso" : "p.iso");
    const std::regex said(regexLiteral("Copying discs failed.\n" + second +
                                       "\nadb: error: failed to copy '" +
                                       joinPath(discs.path, file) + "' to '/sdcard/roms/" + file +
                                       "': couldn't read from device\n") +
                          R"(\[ *[0-9]+%\] /sdcard/roms/.*: [0-9]+%\n)");
    EXPECT_TRUE(std::regex_match(statusText(), said)) << statusText();
    EXPECT_EQ(lastCause(), linkCause);
    keepWhatWasShown("pulled");
    EXPECT_EQ(fixture.packagesReceived(), 2);
    // The cut-short file stayed.
    EXPECT_EQ(readFile(joinPath(roms(), file)).size(), 150000u);

    fixture.control("{" + android7 + "}");
    unplug();
    plugInReady();
    const long long takenBefore = fixture.takenIn();
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    const long long taken = fixture.takenIn() - takenBefore;
    EXPECT_GE(taken, 370000);
    EXPECT_LT(taken, 370000 + syncOverhead) << "what had arrived whole went again";
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
    EXPECT_EQ(fixture.packagesReceived(), 2) << "a package went again";
    const std::vector<std::string> texts = recorded().texts;
    EXPECT_TRUE(shown(texts, emulatorThere));
    EXPECT_TRUE(shown(texts, launcherThere));
    EXPECT_EQ(discsDone(), "0.3 of 0.3 MB - 100%") << "only the folder the cable cut short";
}

// A nearly full cabinet: a disc file whose time alone moved since the last install needs no room,
// since adbd removes the old copy before it writes the new one; it is copied, not refused.
TEST_F(RealAdbRepeat, ATouchedFileOnANearlyFullCabinetIsCopied) {
    discs.addFolder("Racing",
                    {{"a.iso", std::string(600000, 'r')}, {"b.cue", std::string(2000, 'c')}});
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    // What the storage holds now (the discs and both packages), and 2 KiB more.
    const long long held = 602000 + packagesBytes();
    fixture.control("{\"mode\": \"ready\", \"sdcard_free\": " + std::to_string(held + 2048) + "}");
    const std::string touched = joinPath(discs.path, "Racing/a.iso");
    setUnixTime(touched, unixTime(touched) + 100);
    installAgain();
    EXPECT_EQ(statusText(), doneText);
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
    EXPECT_EQ(discsDone(), "0.6 of 0.6 MB - 100%");
}

// An Android 7 cabinet has no stat_v2: adb's older sync stat gives sizes in 32 bits, so "push
// --sync" would send a disc image of 4 GiB or more again every time, removing the cabinet's good
// copy first. The cabinet holds the image as it is here: it stays untouched, the folder's file
// that changed arrives, and the progress total counts only that file.
TEST_F(RealAdbRepeat, AHugeImageTheCabinetHoldsStaysUntouchedOnAndroid7) {
    const long long imageBytes = (1ll << 32) + 4096;
    discs.addFolder("Big", {{"disc.cue", std::string(5000, 'c')}});
    const std::string image = joinPath(discs.path, "Big/disc.img");
    writeFile(image, "");
    fs::resize_file(image, static_cast<uintmax_t>(imageBytes)); // sparse: nothing is written
    setUnixTime(image, 1500000000);
    // The cabinet's copy: the same size and time, and an older cue sheet.
    fs::create_directories(joinPath(roms(), "Big"));
    const std::string copy = joinPath(roms(), "Big/disc.img");
    writeFile(copy, "");
    fs::resize_file(copy, static_cast<uintmax_t>(imageBytes));
    setUnixTime(copy, 1500000000);
    // An older cue sheet of another size, with the same time as the one here.
    writeFile(joinPath(roms(), "Big/disc.cue"), std::string(3000, 'o'));
    setUnixTime(joinPath(roms(), "Big/disc.cue"), 1500000000);
    setUnixTime(joinPath(discs.path, "Big/disc.cue"), 1500000000);
    struct stat before;
    ASSERT_EQ(stat(copy.c_str(), &before), 0);
    fixture.control("{\"mode\": \"ready\", \"android\": 7}");
    plugInReady();

    installWorker(nullptr);
    EXPECT_EQ(statusText(), doneText);
    struct stat after;
    ASSERT_EQ(stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the cabinet's image was replaced";
    EXPECT_EQ(after.st_size, imageBytes);
    EXPECT_EQ(after.st_mtime, 1500000000);
    EXPECT_TRUE(readFile(joinPath(roms(), "Big/disc.cue")) == std::string(5000, 'c'));
    EXPECT_LT(fixture.takenIn(), packagesBytes() + 5000 + syncOverhead);
    EXPECT_EQ(discsDone(), "0.0 of 0.0 MB - 100%") << "the cue sheet alone travels";
}

// The room is weighed before anything changes. The cabinet keeps apps and /sdcard on one storage,
// so the packages count as well as the discs; where the apps have a storage of their own, the
// discs alone count against /sdcard's. df's Available is in whole KiB, rounded down: a storage
// with exactly the room the install needs shows a little less, and the install is made.
struct RoomCase {
    const char *name;
    long long room;     // the storage's, which df shows
    long long appsRoom; // the apps' own storage's; 0 when they share /sdcard's
    std::string text;
    bool copied;
};

void PrintTo(const RoomCase &c, std::ostream *out) { *out << c.name; }

class RealAdbRoom : public RealAdbRepeat, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(RealAdbRoom, TheRoomIsWeighedBeforeAnythingChanges) {
    const RoomCase &c = GetParam();
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}, {"b.cue", "cue"}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(250000, 'p')}});
    // A negative room stands for the packages' bytes less that much.
    const long long room = c.room < 0 ? packagesBytes() - c.room : c.room;
    fixture.control("{\"mode\": \"ready\", \"sdcard_free\": " + std::to_string(room) +
                    (c.appsRoom > 0 ? ", \"data_free\": " + std::to_string(c.appsRoom) : "") + "}");
    plugInReady();
    // df shows the room in whole KiB, rounded down: with exactly enough, a little less than what
    // travels.
    const std::string df = hostAdb("shell df /sdcard");
    const std::regex availableColumn(R"(\n/dev/fuse +[0-9]+ +[0-9]+ +([0-9]+) )");
    std::smatch available;
    ASSERT_TRUE(std::regex_search(df, available, availableColumn)) << df;
    EXPECT_EQ(std::stoll(available[1]), room / 1024) << df;
    installWorker(nullptr);
    EXPECT_EQ(statusText(), c.text);
    ASSERT_FALSE(recorded().stages.empty());
    const std::string heard = fixture.services();
    if (c.copied) {
        EXPECT_EQ(recorded().stages.back(), Done);
        EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
        EXPECT_EQ(fixture.packagesReceived(), 2);
        EXPECT_EQ(discsDone(), "0.5 of 0.5 MB - 100%");
        return;
    }
    keepWhatWasShown(c.name);
    EXPECT_EQ(recorded().stages.back(), Failed);
    EXPECT_EQ(heard.find("force-stop"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("install"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("sync:"), std::string::npos) << heard;
    EXPECT_EQ(heard.find("mkdir"), std::string::npos) << heard;
    EXPECT_EQ(fixture.packagesReceived(), 0);
    EXPECT_EQ(fixture.packagePlace(launcher), "system");
    EXPECT_EQ(fixture.packagePlace(emulator), "system");
    EXPECT_TRUE(fs::is_empty(roms())) << "something reached /sdcard/roms";
    EXPECT_EQ(fixture.takenIn(), 0);
}

const RoomCase roomCases[] = {
    {"TooLittle", 300000, 0,
     "Not enough space on the cabinet.\n1.8 MB to copy, 0.2 MB free.\nRemove some disc folders.",
     false},
    // Room for the discs, and not for the packages beside them.
    {"RoomForTheDiscsAlone", 700000, 0,
     "Not enough space on the cabinet.\n1.8 MB to copy, 0.6 MB free.\nRemove some disc folders.",
     false},
    {"ExactlyEnough", -550003, 0, doneText, true},
    {"AppsApartTooLittle", 300000, 100000000,
     "Not enough space on the cabinet.\n0.5 MB to copy, 0.2 MB free.\nRemove some disc folders.",
     false},
    {"AppsApartExactlyEnough", 550003, 100000000, doneText, true},
};
INSTANTIATE_TEST_SUITE_P(Room, RealAdbRoom, ::testing::ValuesIn(roomCases),
                         [](const ::testing::TestParamInfo<RoomCase> &param) {
                             return std::string(param.param.name);
                         });

// df claims room enough, but the storage fills during a disc folder: the copy fails with adb's
// words and the cause names the full storage; the file before the failure arrived whole, the one
// that found no room is not left behind.
TEST_F(RealAdbRepeat, AStorageThatFillsDuringTheCopyNamesTheFullStorage) {
    discs.addFolder("Disc", {{"first.bin", std::string(300000, 'f')}});
    discs.addFolder("Disc/sub", {{"second.bin", std::string(300000, 's')}});
    fixture.control("{\"mode\": \"ready\", \"sdcard_free\": 450000, \"df_free\": 100000000, "
                    "\"data_free\": 100000000}");
    plugInReady();
    installWorker(nullptr);
    const std::regex said(
        regexLiteral("Copying discs failed.\nDisc\nadb: error: failed to copy '" + discs.path +
                     "/Disc/sub/second.bin' to '/sdcard/roms/Disc/sub/second.bin': remote write "
                     "failed: No space left on device\n") +
        R"(\[ *[0-9]+%\] /sdcard/roms/Disc/sub/second\.bin: [0-9]+%\n)");
    EXPECT_TRUE(std::regex_match(statusText(), said)) << statusText();
    EXPECT_EQ(lastCause(), storageCause);
    keepWhatWasShown("full");
    ASSERT_FALSE(recorded().stages.empty());
    EXPECT_EQ(recorded().stages.back(), Failed);
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
    const std::map<std::string, FileState> arrived = filesBelow(roms());
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived.begin()->first, "Disc/first.bin");
    EXPECT_EQ(arrived.begin()->second, filesBelow(discs.path).at("Disc/first.bin"));
    EXPECT_EQ(fixture.services().find("am start"), std::string::npos) << fixture.services();
}

// The cabinet's package manager refuses a package: the step's own first line, adb's words, and the
// cause the code names. Nothing after the refused package is sent.
struct RefusalCase {
    const char *name;
    const char *package;
    const char *answer; // the package manager's "CODE: message"
    const char *file;
    const char *heading;
    const char *cause;
};

void PrintTo(const RefusalCase &c, std::ostream *out) { *out << c.name; }

class RealAdbRefusal : public RealAdbRepeat, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RealAdbRefusal, ARefusedPackageNamesItsCause) {
    const RefusalCase &c = GetParam();
    discs.addFolder("Racing", {{"a.iso", std::string(70000, 'r')}});
    fixture.control(std::string("{\"mode\": \"ready\", \"refuse_install\": {\"") + c.package +
                    "\": \"" + c.answer + "\"}}");
    plugInReady();
    installWorker(nullptr);
    EXPECT_EQ(statusText(), std::string(c.heading) + "\nadb: failed to install " + c.file +
                                ": Failure [" + c.answer + "]\nPerforming Streamed Install\n");
    EXPECT_EQ(lastCause(), c.cause);
    keepWhatWasShown(c.name);
    ASSERT_FALSE(recorded().stages.empty());
    EXPECT_EQ(recorded().stages.back(), Failed);
    EXPECT_EQ(fixture.packagePlace(c.package), "system");
    const bool launcherRefused = std::string(c.package) == launcher;
    // The packages go in order, the emulator's first; the refused one's bytes did arrive.
    EXPECT_EQ(fixture.packagesReceived(), launcherRefused ? 2 : 1);
    EXPECT_EQ(fixture.packagePlace(emulator), launcherRefused ? "data" : "system");
    EXPECT_EQ(fixture.receivedPackage(launcherRefused ? 2 : 1),
              resourceText(launcherRefused ? launcherPackageResource : emulatorPackageResource));
    EXPECT_TRUE(filesBelow(roms()).empty());
    EXPECT_EQ(fixture.services().find("am start"), std::string::npos) << fixture.services();
}

const char usbOff[] = "Installing over USB is off.\nTurn on Install via USB.";
const char otherCopy[] = "The cabinet has another copy of\nthis app. Uninstall it first.";
const RefusalCase refusalCases[] = {
    {"EmulatorUsbInstallOff", emulator, "INSTALL_FAILED_USER_RESTRICTED: Install canceled by user",
     "Emulator.apk", "Emulator install failed.", usbOff},
    {"LauncherUsbInstallOff", launcher, "INSTALL_FAILED_USER_RESTRICTED: Install canceled by user",
     "Launcher.apk", "Launcher install failed.", usbOff},
    {"EmulatorSignedOtherwise", emulator,
     "INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.zezuz.oneupvantormd17 signatures do not "
     "match previously installed version; ignoring!",
     "Emulator.apk", "Emulator install failed.", otherCopy},
    {"LauncherSignedOtherwise", launcher,
     "INSTALL_FAILED_UPDATE_INCOMPATIBLE: Package com.arcade signatures do not match previously "
     "installed version; ignoring!",
     "Launcher.apk", "Launcher install failed.", otherCopy},
};
INSTANTIATE_TEST_SUITE_P(Codes, RealAdbRefusal, ::testing::ValuesIn(refusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase> &param) {
                             return std::string(param.param.name);
                         });

// The cable comes out as an uninstall of the restore opens, before it answers: the restore fails
// with the link's cause within seconds, whether adb would have waited for the device (the
// emulator's uninstall, the first) or printed nothing and ended (the launcher's, the second).
struct PullCase {
    const char *name;
    int uninstall; // the one during which the cable comes out
    const char *emulatorPlace;
};

void PrintTo(const PullCase &c, std::ostream *out) { *out << c.name; }

class RealAdbRestorePull : public RealAdbRepeat, public ::testing::WithParamInterface<PullCase> {};

TEST_P(RealAdbRestorePull, APulledCableFailsTheRestoreWithinSeconds) {
    const PullCase &c = GetParam();
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    fixture.control(
        "{\"mode\": \"ready\", \"drop_during_uninstall\": " + std::to_string(c.uninstall) + "}");
    clearRecording();
    ASSERT_TRUE(beginOperation());

    const uint64_t afterThePull = restoreAfterAPull();
    ASSERT_NE(afterThePull, noPull) << "the cable never came out";
    EXPECT_LE(afterThePull, 10000u) << "the pulled cable went unnoticed";
    RecordProperty(std::string(c.name) + "-ms", std::to_string(afterThePull));
    const std::string text = statusText();
    EXPECT_EQ(text.rfind("Restore failed.\n", 0), 0u) << text;
    EXPECT_EQ(lastCause(), linkCause);
    keepWhatWasShown(c.name);
    const Recording seen = recorded();
    ASSERT_FALSE(seen.stages.empty());
    EXPECT_EQ(seen.stages.back(), Failed);
    EXPECT_FALSE(shown(seen.texts, restoredText));
    EXPECT_EQ(fixture.packagePlace(emulator), c.emulatorPlace);
    EXPECT_EQ(fixture.packagePlace(launcher), "data") << "the modification is still there";
}

const PullCase pullCases[] = {
    {"DuringTheEmulatorsUninstall", 1, "data"},
    {"DuringTheLaunchersUninstall", 2, "system"},
};
INSTANTIATE_TEST_SUITE_P(Uninstalls, RealAdbRestorePull, ::testing::ValuesIn(pullCases),
                         [](const ::testing::TestParamInfo<PullCase> &param) {
                             return std::string(param.param.name);
                         });

// adb's server is ended under a step (another program's adb, or "adb kill-server"), and the
// cabinet comes back to the new server while the program waits for it: the step runs once more,
// the install ends as it would have, and nothing that had arrived whole is sent again.
struct RestartCase {
    const char *name;
    bool duringTheLauncher;      // else during the disc copy
    const char *heardBeforeKill; // the service that must be under way
};

void PrintTo(const RestartCase &c, std::ostream *out) { *out << c.name; }

class RealAdbRestart : public RealAdbRepeat, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RealAdbRestart, AServerEndedUnderAStepIsNotAPulledCable) {
    const RestartCase &c = GetParam();
    discs.addFolder("Racing",
                    {{"a.iso", std::string(600000, 'r')}, {"b.cue", std::string(200000, 'c')}});
    discs.addFolder("Puzzle", {{"p.iso", std::string(400000, 'p')}});
    fixture.control("{\"mode\": \"ready\", \"rate\": 1000000}");
    plugInReady();
    const long long emulatorBytes =
        static_cast<long long>(resourceText(emulatorPackageResource).size());
    // Half-way through the launcher, or through the second of the three disc files.
    const long long endAt = c.duringTheLauncher ? emulatorBytes + 500000 : packagesBytes() + 700000;
    std::atomic<bool> ended{false};
    std::atomic<bool> killed{false};
    std::thread otherProgram([&] {
        while (!ended.load() && fixture.takenIn() < endAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended.load())
            return;
        killed.store(fixture.services().find(c.heardBeforeKill) != std::string::npos);
        hostAdb("kill-server");
    });
    // The new server lists the cabinet again once it is plugged into it.
    bool back = false;
    actAtTheFirstWait([&] {
        plugIn();
        back = waitForState("device");
    });
    installWorker(nullptr);
    VirtualClock::install(5000);
    ended.store(true);
    otherProgram.join();

    ASSERT_TRUE(killed.load()) << "the server was not ended during the step";
    EXPECT_TRUE(back);
    EXPECT_EQ(statusText(), doneText);
    EXPECT_EQ(lastCause(), "");
    const Recording seen = recorded();
    ASSERT_EQ(seen.boxes.size(), 1u);
    EXPECT_EQ(seen.boxes[0].caption, "Install complete");
    EXPECT_TRUE(shown(seen.texts, "Waiting for cabinet...\nConnect USB and enable\nUSB debugging."))
        << "the wait as at the start";
    EXPECT_EQ(filesBelow(roms()), filesBelow(discs.path));
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
    EXPECT_EQ(fixture.packagePlace(emulator), "data");
    // The emulator arrived whole once; the launcher whole once, after the one the server cut.
    ASSERT_EQ(fixture.packagesReceived(), 2);
    EXPECT_TRUE(fixture.receivedPackage(1) == resourceText(emulatorPackageResource));
    EXPECT_TRUE(fixture.receivedPackage(2) == resourceText(launcherPackageResource));
    // Besides everything once, only the file that was on its way when the server went (what the
    // sockets held of it still reached the cabinet).
    const long long everything = packagesBytes() + 1200000;
    const long long cutShort =
        c.duringTheLauncher ? static_cast<long long>(resourceText(launcherPackageResource).size())
                            : 600000;
    EXPECT_LT(fixture.takenIn(), everything + cutShort + 2 * syncOverhead);
}

const RestartCase restartCases[] = {
    {"DuringTheLaunchersInstall", true, "exec:cmd package 'install'"},
    {"DuringAPacedDiscCopy", false, "sync:"},
};
INSTANTIATE_TEST_SUITE_P(Steps, RealAdbRestart, ::testing::ValuesIn(restartCases),
                         [](const ::testing::TestParamInfo<RestartCase> &param) {
                             return std::string(param.param.name);
                         });

// The watch's first run found no server (another program's adb had just ended it), so adb's own
// lines on starting one came before the lists. The cable then comes out as the restore's first
// uninstall opens, which adb would wait for the cabinet through: the watch, reading every list
// after those lines, ends it within seconds.
TEST_F(RealAdbRepeat, APulledCableIsNoticedAfterTheWatchStartedTheServer) {
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    ASSERT_TRUE(prepareAdb());
    const std::string script = "#!/bin/sh\n"
                               "if [ \"$1\" = track-devices ] && [ ! -e \"$0.started\" ]; then\n"
                               "  : > \"$0.started\"\n"
                               "  " REAL_ADB " kill-server >/dev/null 2>&1\n"
                               "  (sleep 1; " REAL_ADB " connect " +
                               fixture.serial() +
                               " >/dev/null 2>&1) &\n"
                               "fi\n"
                               "exec " REAL_ADB " \"$@\"\n";
    ASSERT_TRUE(putScriptInPlace(script));
    fixture.control("{\"mode\": \"ready\", \"drop_during_uninstall\": 1}");
    clearRecording();
    ASSERT_TRUE(beginOperation());

    const uint64_t afterThePull = restoreAfterAPull();
    ASSERT_NE(afterThePull, noPull) << "the cable never came out";
    EXPECT_LE(afterThePull, 10000u) << "the pulled cable went unnoticed";
    RecordProperty("after-the-server-start-ms", std::to_string(afterThePull));
    EXPECT_EQ(statusText().rfind("Restore failed.\n", 0), 0u) << statusText();
    EXPECT_EQ(lastCause(), linkCause);
    EXPECT_EQ(fixture.packagePlace(launcher), "data") << "the modification is still there";
}

} // namespace
