// The program's probe, poller pass, install and restore with Debian's real adb client and server
// in between, talking the wire protocol to the emulated cabinet.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "app/clock.h"
#include "cabinet/operations.h"
#include "cabinet/probe.h"
#include "cabinet/status_poller.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/adb_cabinet/real_adb.h"
#include "tests/support/discs_folder.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

const char installText[] = "Cabinet detected.\nPress INSTALL to begin.";
const char restoreText[] = "Cabinet detected.\nThis mod is installed.\nPress RESTORE to undo it.";
const char doneText[] = "Done!\nPicking a game goes black\nfor a moment - press START.";
const char restoredText[] = "Restored.\nThe cabinet is back to\nits original software.";
const char notACabinetText[] =
    "This device is not a cabinet.\nConnect the cabinet and\nunplug other devices.";
const char severalCabinetsText[] = "More than one cabinet.\nConnect one cabinet\nat a time.";
const char noCabinetText[] =
    "No cabinet found.\nCheck the USB cable and\nthat USB debugging is on.";
const char launcher[] = "com.arcade";
const char emulator[] = "com.zezuz.oneupvantormd17";

std::string resourceText(uint16_t id) {
    const void *data = nullptr;
    uint32_t size = 0;
    resourceBytes(id, &data, &size);
    return std::string(static_cast<const char *>(data), size);
}

// Every plain file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string &root) {
    std::map<std::string, std::string> files;
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(root, ignored), end; it != end; it.increment(ignored))
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).generic_string()] = readFile(it->path().string());
    return files;
}

// The services a device was asked to open after it had heard `before`, other than the question
// every connected device is asked: where its launcher package lives.
std::vector<std::string> servicesBeyondTheQuestion(const EmulatedCabinet &device,
                                                   const std::string &before) {
    const std::string heard = device.services();
    std::vector<std::string> others;
    if (heard.compare(0, before.size(), before) != 0)
        return {"(the services heard before are gone)"};
    static const std::string question = ":pm path com.arcade";
    size_t begin = before.size();
    while (begin < heard.size()) {
        const size_t end = heard.find('\n', begin);
        const std::string line = heard.substr(begin, end - begin);
        if (line.size() < question.size() ||
            line.compare(line.size() - question.size(), question.size(), question) != 0)
            others.push_back(line);
        if (end == std::string::npos)
            break;
        begin = end + 1;
    }
    return others;
}

// `text` matched as it is, in a regular expression.
// What the program's probe makes of the devices, as the poller and the operations ask.
LinkState probedLink() {
    CabinetSearch found;
    findCabinet(nullptr, nullptr, Unanswered::MayBeTheCabinet, &found);
    return found.link;
}

class RealAdb : public RealAdbTest {
  protected:
    // One pass of the status poller, on its own thread, as the running program makes it.
    void pollerPass() {
        appState.operationStage = Idle;
        appState.pollerRunning = true;
        SteppedClock::install();
        void *poller = startThread(statusPoller, nullptr);
        ASSERT_NE(poller, nullptr);
        EXPECT_TRUE(SteppedClock::waitForSleeps(1));
        appState.pollerRunning = false;
        SteppedClock::uninstall();
        EXPECT_TRUE(waitForThread(poller, 30000));
        VirtualClock::install(5000);
    }
    // The owner's own copy of the emulator, put on `device` with the test's adb, pinned to it: an
    // uninstall sent there by mistake would take it off.
    void installByHand(const EmulatedCabinet &device) {
        const std::string package = joinPath(scratchFolder("by-hand"), "Emulator.apk");
        writeFile(package, resourceText(emulatorPackageResource));
        EXPECT_EQ(
            hostAdbWith("ANDROID_SERIAL=" + device.serial(), "install -r \"" + package + "\""),
            "Performing Streamed Install\nSuccess\n");
        EXPECT_EQ(device.packagePlace(emulator), "data");
    }
    // A fresh cabinet in place of the one before, for a case of its own.
    void restartCabinet(const std::string &control) {
        fixture.stop();
        std::string error;
        ASSERT_TRUE(fixture.start(scratchFolder("cabinet-again"),
                                  joinPath(joinPath(home, ".android"), "adbkey.pub"), error))
            << error;
        fixture.control(control);
        resetAppState();
        clearRecording();
    }
};

TEST_F(RealAdb, ProbeFollowsTheCabinetThroughEachState) {
    ASSERT_TRUE(prepareAdb());
    // The first "devices" starts the server; the cabinet is not plugged in yet.
    EXPECT_EQ(probedLink(), NoCabinet);

    struct Case {
        const char *mode;
        const char *shown;
        LinkState link;
    };
    const Case cases[] = {
        {"ready", "device", Ready},
        {"unauthorized", "unauthorized", Unauthorized},
        {"offline", "offline", Offline},
        {"ready", "device", Ready},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        fixture.control(std::string("{\"mode\": \"") + c.mode + "\"}");
        unplug();
        plugIn();
        ASSERT_TRUE(waitForState(c.shown)) << hostAdb("devices");
        EXPECT_EQ(probedLink(), c.link);
    }
    unplug();
    EXPECT_EQ(probedLink(), NoCabinet);
}

TEST_F(RealAdb, AHostTheCabinetHasNotAllowedStaysUnauthorised) {
    plugInReady();
    // A second computer, with a key of its own, plugged into the same cabinet.
    const std::string other = "HOME=" + scratchFolder("home-other-computer") +
                              " ANDROID_ADB_SERVER_PORT=" + std::to_string(freePort());
    hostAdbWith(other, "connect " + fixture.serial());
    const std::string line = fixture.serial() + "\tunauthorized\n";
    bool refused = false;
    for (int i = 0; i < 300 && !refused; i++) {
        refused = hostAdbWith(other, "devices").find(line) != std::string::npos;
        if (!refused)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(refused) << hostAdbWith(other, "devices");
    hostAdbWith(other, "kill-server");
    // This test's own host is still let in.
    ASSERT_TRUE(prepareAdb());
    EXPECT_EQ(probedLink(), Ready);
}

struct FeatureCase {
    const char *name;
    const char *features; // the banner's features, as a JSON list
    const char *service;  // one service the host must have opened for it
};

class RealAdbFeatures : public RealAdb, public ::testing::WithParamInterface<FeatureCase> {};

TEST_P(RealAdbFeatures, InstallThenRestoreCarryTheFilesAndTheLabelFollows) {
    const FeatureCase &c = GetParam();
    fixture.control(std::string("{\"mode\": \"ready\", \"features\": ") + c.features + "}");
    discs.addFolder("Arcade Classics", {{"game.bin", "abc"}});
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}, {"b.cue", "cue"}});
    discs.addFolder("Racing/tracks", {{"t1.bin", std::string(70000, 't')}});
    plugInReady();

    pollerPass();
    EXPECT_TRUE(appState.cabinetReady.load());
    EXPECT_FALSE(appState.modInstalled.load());
    EXPECT_EQ(statusText(), installText);

    installWorker(nullptr);
    EXPECT_EQ(statusText(), doneText);
    ASSERT_FALSE(recorded().stages.empty());
    EXPECT_EQ(recorded().stages.back(), Done);
    EXPECT_EQ(fixture.receivedPackage(1), resourceText(emulatorPackageResource));
    EXPECT_EQ(fixture.receivedPackage(2), resourceText(launcherPackageResource));
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
    EXPECT_EQ(fixture.packagePlace(emulator), "data");
    EXPECT_NE(fixture.services().find(c.service), std::string::npos) << fixture.services();

    // The disc folders land as /sdcard/roms/NAME/..., beside the two folders the install makes.
    std::map<std::string, std::string> expected;
    for (const auto &file : filesBelow(discs.path))
        expected[file.first] = file.second;
    const std::string roms = joinPath(fixture.sdcard(), "roms");
    EXPECT_EQ(filesBelow(roms), expected);
    EXPECT_TRUE(fs::is_directory(joinPath(roms, "system")));
    EXPECT_TRUE(fs::is_directory(joinPath(roms, "saves")));

    pollerPass();
    EXPECT_TRUE(appState.modInstalled.load());
    EXPECT_EQ(statusText(), restoreText);

    restoreWorker(nullptr);
    EXPECT_EQ(statusText(), restoredText);
    EXPECT_EQ(recorded().stages.back(), Done);
    EXPECT_EQ(fixture.packagePlace(launcher), "system");
    EXPECT_EQ(fixture.packagePlace(emulator), "system");

    pollerPass();
    EXPECT_FALSE(appState.modInstalled.load());
    EXPECT_EQ(statusText(), installText);
}

const FeatureCase featureCases[] = {
    {"StreamedInstallShellV2", "[\"shell_v2\", \"cmd\", \"fixed_push_mkdir\"]",
     "exec:cmd package 'install' '-r' -S 262144\n"},
    {"PushInstallPlainShell", "[\"fixed_push_mkdir\"]",
     "shell:pm 'install' '-r' '/data/local/tmp/Emulator.apk'\n"},
    {"FoldersMadeByShell", "[\"shell_v2\", \"cmd\"]",
     "shell,v2,TERM=xterm:mkdir '/sdcard' '/sdcard/roms' '/sdcard/roms/Racing/' "
     "'/sdcard/roms/Racing/tracks/'\n"},
};
INSTANTIATE_TEST_SUITE_P(Banners, RealAdbFeatures, ::testing::ValuesIn(featureCases),
                         [](const ::testing::TestParamInfo<FeatureCase> &param) {
                             return std::string(param.param.name);
                         });

// The same command line through the real adb and through the simulator: exit code and text.
std::string answer(const char *tool, const std::string &line) {
    char output[8192];
    const int32_t code = runTool(tool, line.c_str(), output, sizeof output, 20000);
    // A push reports its speed and time, which no two runs share.
    static const std::regex timing(R"([0-9.]+ [kMG]?B/s \(([0-9]+) bytes in [0-9.]+s\))");
    return std::to_string(code) + ": " + std::regex_replace(output, timing, "RATE ($1 bytes)");
}

TEST_F(RealAdb, SimulatorAnswersAsTheRealAdbDoes) {
    ASSERT_TRUE(preparePackages());
    const std::string sim = joinPath(workDir(), "cabinet-sim");
    fs::copy_file(CABINET_SIM_PATH, sim);
    fs::permissions(sim, fs::perms::owner_all);
    discs.addFolder("Racing", {{"a.iso", std::string(5000, 'r')}, {"b.cue", "cue"}});
    const std::string push = "push \"" + joinPath(discs.path, "Racing") + "\" /sdcard/roms/";
    // The real server stays up until it is told to end; so does the simulated one here.
    cabinet.write("server-lifetime-ms", "600000");
    answer("adb", "start-server");
    answer("cabinet-sim", "start-server");

    const std::vector<std::string> everyState = {
        "shell pm path com.arcade",
        "shell am force-stop com.arcade",
        "shell mkdir -p /sdcard/roms/system /sdcard/roms/saves",
        "install -r Emulator.apk",
        push,
        "shell am start -n com.arcade/.activity.VantorHomeActivity",
        "start-server",
    };
    struct Case {
        const char *mode; // the fixture's, or none: not plugged in
        const char *link; // the simulator's
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {"none", "none", everyState},
        {"unauthorized", "unauthorized", everyState},
        {"offline", "offline", everyState},
        {"ready", "ready", everyState},
    };
    // The files the cabinet's tools read: the installed launcher where pm names it, the
    // cabinet's own copy, and the pushed folder, which keeps its files' times.
    const std::string installed =
        "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/com.arcade-qbVqw-KmdgSqSB0HPsNr7g==/base.apk";
    const std::string own = "/system/priv-app/ArcadeLauncher/ArcadeLauncher.apk";
    const std::string hashAndSize =
        "shell \"sha1sum '" + installed + "' && stat -c %s '" + installed + "'\"";
    cases.back().lines.insert(
        cases.back().lines.end(),
        {"shell pm path com.zezuz.oneupvantormd17", "install -r Launcher.apk",
         "shell pm path com.arcade", hashAndSize, "shell \"md5sum '" + own + "'\"",
         "shell \"sha256sum '" + own + "'\"", "uninstall com.arcade", "uninstall com.arcade",
         "shell pm path com.arcade", hashAndSize, "shell pm path com.nothing.here",
         "push --sync \"" + joinPath(discs.path, "Racing") + "\" /sdcard/roms/",
         "shell \"find '/sdcard/roms/Racing' -type f -exec stat -c '%s %Y %n' {} +\"",
         "shell \"find '/sdcard/roms/Gone' -type f -exec stat -c '%s %Y %n' {} +\"",
         "shell df /sdcard", "shell ls /sdcard"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        cabinet.setLink(c.link);
        unplug();
        if (std::string(c.mode) != "none") {
            fixture.control(std::string("{\"mode\": \"") + c.mode + "\"}");
            plugIn();
            ASSERT_TRUE(waitForState(c.mode == std::string("ready") ? "device" : c.mode));
        }
        for (const std::string &line : c.lines)
            EXPECT_EQ(answer("cabinet-sim", line), answer("adb", line)) << line;
    }
    answer("cabinet-sim", "kill-server");
}

// ---- push --sync, the cabinet's Android release and its shell tools -----------------------------

void setUnixTime(const std::string &path, long long seconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                      {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

long long unixTime(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}

long long unixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string hashOf(const std::string &tool, const std::string &file) {
    const std::string line = commandOutput(tool + " \"" + file + "\"");
    return line.substr(0, line.find(' '));
}

// The sync requests a traced adb wrote (STAT, STA2, LST2, SEND, QUIT), in order.
std::vector<std::string> syncRequests(const std::string &output) {
    static const std::regex write(R"(\] writex: fd=\d+ len=\d+ ([0-9a-f]{8}))");
    const std::map<std::string, std::string> ids = {{"53544154", "STAT"},
                                                    {"53544132", "STA2"},
                                                    {"4c535432", "LST2"},
                                                    {"53454e44", "SEND"},
                                                    {"51554954", "QUIT"}};
    std::vector<std::string> requests;
    for (std::sregex_iterator it(output.begin(), output.end(), write), end; it != end; ++it) {
        const auto id = ids.find((*it)[1]);
        if (id != ids.end())
            requests.push_back(id->second);
    }
    return requests;
}

struct SyncCase {
    const char *name;
    const char *features;                // the banner's
    std::vector<std::string> statsFirst; // adb's questions before the files go: destination, files
};

class RealAdbSync : public RealAdb, public ::testing::WithParamInterface<SyncCase> {};

// A folder pushed whole keeps its files' times on the cabinet; push --sync then sends only the
// files whose size or time differ (the cabinet takes in no more than their bytes), asking with
// LST2 when the cabinet advertises stat_v2 and with the v1 STAT otherwise.
TEST_P(RealAdbSync, PushSyncSendsOnlyWhatChanged) {
    const SyncCase &c = GetParam();
    fixture.control(std::string("{\"mode\": \"ready\", \"features\": ") + c.features + "}");
    plugInReady();
    const std::string local = joinPath(scratchFolder("sync-source"), "Sync");
    const std::string copies = joinPath(joinPath(fixture.sdcard(), "roms"), "Sync");
    struct File {
        std::string name;
        std::string bytes;
        long long seconds;
    };
    auto put = [](const std::string &root, const File &f) {
        const std::string path = joinPath(root, f.name);
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, f.bytes);
        setUnixTime(path, f.seconds);
    };
    const std::vector<File> files = {{"keep.bin", std::string(100000, 'k'), 1500000001},
                                     {"grows.bin", std::string(100000, 'g'), 1500000002},
                                     {"touched.bin", std::string(100000, 't'), 1500000003},
                                     {"sub/deep.bin", std::string(70000, 'd'), 1500000004}};
    for (const File &f : files)
        put(local, f);
    auto expectCopies = [&](const std::vector<File> &expected) {
        for (const File &f : expected) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(readFile(joinPath(copies, f.name)), f.bytes);
            EXPECT_EQ(unixTime(joinPath(copies, f.name)), f.seconds);
        }
    };
    const std::string sync = "push --sync \"" + local + "\" /sdcard/roms/";

    const std::string pushed = hostAdb("push \"" + local + "\" /sdcard/roms/");
    EXPECT_NE(pushed.find(local + "/: 4 files pushed, 0 skipped."), std::string::npos) << pushed;
    expectCopies(files);
    long long before = fixture.takenIn();
    EXPECT_EQ(hostAdb(sync), local + "/: 0 files pushed, 4 skipped.\n");
    EXPECT_LT(fixture.takenIn() - before, 4096) << "only the questions";

    // Two of the cabinet's copies change behind adb's back, size and time kept: only a copy sent
    // again undoes that.
    put(copies, {"keep.bin", std::string(100000, 'K'), 1500000001});
    put(copies, {"touched.bin", std::string(100000, 'T'), 1500000003});
    put(local, {"grows.bin", std::string(100001, 'g'), 1500000002}); // the size alone differs
    setUnixTime(joinPath(local, "touched.bin"), 1500000103);         // the time alone differs
    put(local, {"new.bin", std::string(50000, 'n'), 1500000005});
    before = fixture.takenIn();
    const std::string traced = hostAdbWith("ADB_TRACE=rwx", sync);
    EXPECT_TRUE(
        std::regex_search(traced, std::regex(regexLiteral(local) + R"(/: 3 files pushed, 2 )"
                                                                   R"(skipped\. [0-9.]+ MB/s )"
                                                                   R"(\(250001 bytes in )")))
        << traced;
    const long long taken = fixture.takenIn() - before;
    EXPECT_GE(taken, 250001);
    EXPECT_LT(taken, 250001 + 4096) << "the files passed over went too";
    expectCopies({{"keep.bin", std::string(100000, 'K'), 1500000001},
                  {"grows.bin", std::string(100001, 'g'), 1500000002},
                  {"touched.bin", std::string(100000, 't'), 1500000103},
                  {"sub/deep.bin", std::string(70000, 'd'), 1500000004},
                  {"new.bin", std::string(50000, 'n'), 1500000005}});
    std::vector<std::string> expected = c.statsFirst;
    expected.insert(expected.end(), {"SEND", "SEND", "SEND", "QUIT"});
    EXPECT_EQ(syncRequests(traced), expected);
}

const SyncCase syncCases[] = {
    {"StatV2",
     "[\"shell_v2\", \"cmd\", \"stat_v2\", \"fixed_push_mkdir\"]",
     {"STA2", "LST2", "LST2", "LST2", "LST2", "LST2"}},
    {"StatV1",
     "[\"shell_v2\", \"cmd\", \"fixed_push_mkdir\"]",
     {"STAT", "STAT", "STAT", "STAT", "STAT", "STAT"}},
};
INSTANTIATE_TEST_SUITE_P(Banners, RealAdbSync, ::testing::ValuesIn(syncCases),
                         [](const ::testing::TestParamInfo<SyncCase> &param) {
                             return std::string(param.param.name);
                         });

// The cable comes out in the second file. Android 7's adbd leaves it cut short, with the time of
// its last write; 8.1's removes it. Plugged in again, push --sync sends it whole, and the third,
// and passes over the first.
TEST_F(RealAdb, ACutShortFileStaysOnAndroid7AndSyncSendsItAgain) {
    const std::string disc = joinPath(scratchFolder("cut-source"), "Disc");
    const std::map<std::string, std::string> all = {
        {"Disc/first.bin", std::string(300000, 'f')},
        {"Disc/sub/second.bin", std::string(300000, 's')},
        {"Disc/sub/deeper/third.bin", std::string(70000, 't')}};
    for (const auto &file : all) {
        const std::string path = joinPath(fs::path(disc).parent_path().string(), file.first);
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, file.second);
        setUnixTime(path, 1500000000);
    }
    struct Case {
        const char *cabinet; // its release and banner, as control fields
        bool kept;
    };
    const Case cases[] = {
        {"\"android\": 7, \"features\": [\"shell_v2\", \"cmd\"]", true},
        {"\"android\": \"8.1\", \"features\": [\"shell_v2\", \"cmd\", \"stat_v2\"]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cabinet);
        restartCabinet(std::string("{\"mode\": \"ready\", ") + c.cabinet +
                       ", \"drop_during_push\": 450000}");
        plugInReady();
        const std::string roms = joinPath(fixture.sdcard(), "roms");
        const std::string second = joinPath(roms, "Disc/sub/second.bin");
        const long long before = unixNow();
        const std::string said = hostAdb("push \"" + disc + "\" /sdcard/roms/");
        EXPECT_NE(said.find("/Disc/sub/second.bin' to '/sdcard/roms/Disc/sub/second.bin': "
                            "couldn't read from device\n"),
                  std::string::npos)
            << said;
        EXPECT_TRUE(waitForState("offline")) << hostAdb("devices");
        EXPECT_EQ(pathExists(second), c.kept);
        if (c.kept) {
            EXPECT_EQ(readFile(second), std::string(150000, 's'));
            EXPECT_GE(unixTime(second), before - 2);
        }

        fixture.control(std::string("{\"mode\": \"ready\", ") + c.cabinet + "}");
        unplug();
        plugInReady();
        const std::string again = hostAdb("push --sync \"" + disc + "\" /sdcard/roms/");
        EXPECT_NE(again.find("Disc/: 2 files pushed, 1 skipped. "), std::string::npos) << again;
        EXPECT_EQ(filesBelow(roms), all);
        for (const auto &file : all)
            EXPECT_EQ(unixTime(joinPath(roms, file.first)), 1500000000) << file.first;
        unplug();
    }
}

// The cabinet's toybox through the real adb (shell protocol v2, so the exit codes arrive): find
// with stat over a folder whose name holds a space, quotes and a letter beyond ASCII, df with and
// without a budget for /sdcard and for /data, and the hashes of the installed package and of the
// cabinet's own.
TEST_F(RealAdb, ShellToolsAnswerAsToyboxDoes) {
    ASSERT_TRUE(preparePackages());
    plugInReady();
    const std::string name = "Disc 'One' \xc3\xbc";
    const std::string disc = joinPath(scratchFolder("tools-source"), name);
    const std::vector<std::pair<std::string, long long>> files = {
        {"a.bin", 1500000001}, {"sub/b.bin", 1500000002}, {"z.bin", 1500000003}};
    for (const auto &file : files) {
        const std::string path = joinPath(disc, file.first);
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, std::string(file.first.size() * 100, 'x'));
        setUnixTime(path, file.second);
    }
    EXPECT_NE(hostAdb("push \"" + disc + "\" /sdcard/roms/").find("3 files pushed"),
              std::string::npos);
    const std::string launcherFile = joinPath(workDir(), "Launcher.apk");
    EXPECT_EQ(answer("adb", "install -r Launcher.apk"),
              "0: Performing Streamed Install\nSuccess\n");
    const std::string launcherApk =
        "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/com.arcade-qbVqw-KmdgSqSB0HPsNr7g==/base.apk";
    const std::string emulatorApk =
        "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/com.zezuz.oneupvantormd17-1/base.apk";
    const std::string own = "/system/priv-app/ArcadeLauncher/ArcadeLauncher.apk";
    const std::string size = std::to_string(readFile(launcherFile).size());
    const std::string dfHead = "Filesystem 1K-blocks    Used Available Use% Mounted on\n";
    const std::string findDisc =
        "shell \"find '/sdcard/roms/Disc '\\''One'\\'' \xc3\xbc' -type f -exec stat -c '%s %Y %n' "
        "{} +\"";

    struct Case {
        std::string control; // set first, when not empty
        std::string line;
        std::string said; // "CODE: OUTPUT"
    };
    const Case cases[] = {
        {"", findDisc,
         "0: 500 1500000001 /sdcard/roms/" + name + "/a.bin\n900 1500000002 /sdcard/roms/" + name +
             "/sub/b.bin\n500 1500000003 /sdcard/roms/" + name + "/z.bin\n"},
        {"", "shell \"find '/sdcard/roms/Gone Away' -type f -exec stat -c '%s %Y %n' {} +\"",
         "1: find: /sdcard/roms/Gone Away: No such file or directory\n"},
        {"", "shell df /sdcard",
         "0: " + dfHead + "/dev/fuse   25671908 4567800  21104108  18% /storage/emulated\n"},
        {"", "shell \"sha1sum '" + launcherApk + "' && stat -c %s '" + launcherApk + "'\"",
         "0: " + hashOf("sha1sum", launcherFile) + "  " + launcherApk + "\n" + size + "\n"},
        {"", "shell \"md5sum '" + launcherApk + "'\"",
         "0: " + hashOf("md5sum", launcherFile) + "  " + launcherApk + "\n"},
        {"", "shell \"sha256sum '" + launcherApk + "'\"",
         "0: " + hashOf("sha256sum", launcherFile) + "  " + launcherApk + "\n"},
        {"", "shell \"sha1sum '" + emulatorApk + "' && stat -c %s '" + emulatorApk + "'\"",
         "1: sha1sum: " + emulatorApk + ": No such file or directory\n"},
        {"", "shell ls /sdcard", "127: /system/bin/sh: ls: not found\n"},
        // What is left of the budget, after the 1900 bytes pushed and the launcher installed (the
        // apps share /sdcard's storage), in whole KiB.
        {"{\"mode\": \"ready\", \"sdcard_free\": 2000000}", "shell df /sdcard",
         "0: " + dfHead + "/dev/fuse    4568727 4567800       927 100% /storage/emulated\n"},
        // A storage whose df claims other room than it has: df counts from that instead.
        {"{\"mode\": \"ready\", \"sdcard_free\": 2000000, \"df_free\": 5000000}",
         "shell df /sdcard",
         "0: " + dfHead + "/dev/fuse    4571656 4567800      3856 100% /storage/emulated\n"},
        // /data is the same storage, unless the apps have one of their own.
        {"{\"mode\": \"ready\"}", "shell df /data",
         "0: Filesystem      1K-blocks    Used Available Use% Mounted on\n"
         "/dev/block/dm-0  25671908 4567800  21104108  18% /data\n"},
        {"{\"mode\": \"ready\", \"data_free\": 3000000}", "shell df /data",
         "0: Filesystem      1K-blocks    Used Available Use% Mounted on\n"
         "/dev/block/dm-0   4569705 4567800      1905 100% /data\n"},
        {"{\"mode\": \"ready\", \"android\": 7}", "shell \"sha256sum '" + launcherApk + "'\"",
         "127: /system/bin/sh: sha256sum: not found\n"},
        {"{\"mode\": \"ready\", \"android\": 7}", "shell \"sha1sum '" + launcherApk + "'\"",
         "0: " + hashOf("sha1sum", launcherFile) + "  " + launcherApk + "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.control.empty())
            fixture.control(c.control);
        EXPECT_EQ(answer("adb", c.line), c.said);
    }
    // The cabinet's own launcher is not the one carried.
    const std::string ownHash = answer("adb", "shell \"sha1sum '" + own + "'\"");
    EXPECT_TRUE(
        std::regex_match(ownHash, std::regex("0: [0-9a-f]{40}  " + regexLiteral(own) + "\n")))
        << ownHash;
    EXPECT_EQ(ownHash.find(hashOf("sha1sum", launcherFile)), std::string::npos);
}

TEST_F(RealAdb, LauncherInstallFailuresShowAdbsOwnWords) {
    struct Case {
        const char *control;
        const char *text;
    };
    const Case cases[] = {
        // The cable comes out half-way through the launcher's bytes.
        {"{\"mode\": \"ready\", \"drop_during_install\": 2}",
         "Launcher install failed.\nadb: failed to install Launcher.apk: Performing Streamed "
         "Install\n"},
        // Room for the emulator's package, not for the launcher's.
        {"{\"mode\": \"ready\", \"storage_free\": 500000}",
         "Launcher install failed.\nadb: failed to install Launcher.apk: Failure "
         "[INSTALL_FAILED_INSUFFICIENT_STORAGE]\nPerforming Streamed Install\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        // A fresh cabinet for each case: the dropped link stays dropped.
        fixture.stop();
        std::string error;
        ASSERT_TRUE(fixture.start(scratchFolder("cabinet-failures"),
                                  joinPath(joinPath(home, ".android"), "adbkey.pub"), error))
            << error;
        fixture.control(c.control);
        resetAppState();
        clearRecording();
        plugInReady();

        installWorker(nullptr);
        EXPECT_EQ(statusText(), c.text);
        ASSERT_FALSE(recorded().stages.empty());
        EXPECT_EQ(recorded().stages.back(), Failed);
        EXPECT_EQ(fixture.receivedPackage(1), resourceText(emulatorPackageResource));
        EXPECT_EQ(fixture.packagePlace(emulator), "data");
        EXPECT_EQ(fixture.packagePlace(launcher), "system");
        removeWorkDir();
        unplug();
    }
}

TEST_F(RealAdb, AuthorisationDuringTheWaitLetsTheInstallGoOn) {
    fixture.control("{\"mode\": \"authorizing\"}");
    plugIn();
    ASSERT_TRUE(waitForState("unauthorized")) << hostAdb("devices");

    // While the program waits, the owner taps "Allow USB debugging" on the cabinet.
    bool allowed = false;
    actAtTheFirstWait([&] {
        fixture.control("{\"mode\": \"authorizing\", \"allow\": true}");
        allowed = waitForState("device");
    });
    installWorker(nullptr);
    VirtualClock::install(5000);
    EXPECT_TRUE(allowed) << hostAdb("devices");

    const Recording seen = recorded();
    bool askedToTap = false;
    for (const std::string &text : seen.texts)
        askedToTap = askedToTap || text.find("Waiting for authorisation...") == 0;
    EXPECT_TRUE(askedToTap);
    EXPECT_EQ(statusText(), doneText);
    EXPECT_EQ(fixture.receivedPackage(2), resourceText(launcherPackageResource));
}

TEST_F(RealAdb, TwoDevicesAnswerEachThroughItsOwnSerial) {
    ASSERT_TRUE(startPhone());
    plugInReady();
    plugIn(phone);
    ASSERT_TRUE(waitForState(phone, "device")) << hostAdb("devices");
    const std::string toCabinet = "ANDROID_SERIAL=" + fixture.serial();
    const std::string toPhone = "ANDROID_SERIAL=" + phone.serial();

    struct Case {
        std::string environment;
        std::string said;
    };
    const Case cases[] = {
        {"", "error: more than one device/emulator\n"},
        {toCabinet, "package:/system/priv-app/ArcadeLauncher/ArcadeLauncher.apk\n"},
        {toPhone, ""},
        {"ANDROID_SERIAL=127.0.0.1:1", "error: device '127.0.0.1:1' not found\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hostAdbWith(c.environment, "shell pm path com.arcade"), c.said) << c.environment;
    // `devices` lists both, whatever ANDROID_SERIAL names.
    const std::string listed = hostAdbWith(toPhone, "devices");
    EXPECT_NE(listed.find(fixture.serial() + "\tdevice\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find(phone.serial() + "\tdevice\n"), std::string::npos) << listed;

    // What is sent to the phone lands on the phone alone.
    const std::string source = scratchFolder("phone-source");
    const std::string package = joinPath(source, "Emulator.apk");
    writeFile(package, resourceText(emulatorPackageResource));
    const std::string racing = joinPath(source, "Racing");
    fs::create_directories(racing);
    writeFile(joinPath(racing, "a.iso"), std::string(70000, 'r'));
    EXPECT_EQ(hostAdbWith(toPhone, "install -r \"" + package + "\""),
              "Performing Streamed Install\nSuccess\n");
    const std::string pushed = hostAdbWith(toPhone, "push \"" + racing + "\" /sdcard/roms/");
    EXPECT_NE(pushed.find("Racing/: 1 file pushed"), std::string::npos) << pushed;
    EXPECT_EQ(phone.packagesReceived(), 1);
    EXPECT_EQ(phone.packagePlace(emulator), "data");
    EXPECT_EQ(filesBelow(joinPath(phone.sdcard(), "roms")),
              (std::map<std::string, std::string>{{"Racing/a.iso", std::string(70000, 'r')}}));
    EXPECT_EQ(fixture.packagesReceived(), 0);
    EXPECT_TRUE(filesBelow(joinPath(fixture.sdcard(), "roms")).empty());
    // On a phone the package has no system copy to fall back to: it goes.
    EXPECT_EQ(hostAdbWith(toPhone, std::string("uninstall ") + emulator), "Success\n");
    EXPECT_EQ(phone.packagePlace(emulator), "");
    EXPECT_EQ(fixture.packagePlace(emulator), "system");
}

TEST_F(RealAdb, APushThatFailsPartWayLeavesTheFilesBeforeTheFailure) {
    // One file a folder, so that the order is fixed: adb sends a folder's files before its
    // sub-folders.
    const std::string disc = joinPath(scratchFolder("push-source"), "Disc");
    fs::create_directories(joinPath(joinPath(disc, "sub"), "deeper"));
    const std::string first(300000, 'f'), second(300000, 's'), third(70000, 't');
    writeFile(joinPath(disc, "first.bin"), first);
    writeFile(joinPath(disc, "sub/second.bin"), second);
    writeFile(joinPath(disc, "sub/deeper/third.bin"), third);
    const std::map<std::string, std::string> all = {{"Disc/first.bin", first},
                                                    {"Disc/sub/second.bin", second},
                                                    {"Disc/sub/deeper/third.bin", third}};
    const std::map<std::string, std::string> firstOnly = {{"Disc/first.bin", first}};
    const std::string failedAtSecond =
        "/Disc/sub/second.bin' to '/sdcard/roms/Disc/sub/second.bin': ";

    struct Case {
        const char *control;
        std::string said;
        std::map<std::string, std::string> arrived;
        const char *state; // the link's afterwards
    };
    const Case cases[] = {
        // Paced: the copy takes a moment, and arrives whole.
        {"{\"rate\": 4000000}", "Disc/: 3 files pushed, 0 skipped.", all, "device"},
        {"{\"sdcard_free\": 450000}",
         failedAtSecond + "remote write failed: No space left on device\n", firstOnly, "device"},
        {"{\"drop_during_push\": 450000}", failedAtSecond + "couldn't read from device\n",
         firstOnly, "offline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        fixture.stop();
        std::string error;
        ASSERT_TRUE(fixture.start(scratchFolder("cabinet-push"),
                                  joinPath(joinPath(home, ".android"), "adbkey.pub"), error))
            << error;
        fixture.control(c.control);
        plugInReady();

        const std::string said = hostAdb("push \"" + disc + "\" /sdcard/roms/");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(filesBelow(joinPath(fixture.sdcard(), "roms")), c.arrived);
        EXPECT_GE(fixture.takenIn(), static_cast<long long>(first.size()));
        EXPECT_TRUE(waitForState(c.state)) << hostAdb("devices");
        unplug();
    }
}

TEST_F(RealAdb, AnUninstallWhoseLinkDropsEndsWithoutAWord) {
    fixture.control("{\"mode\": \"ready\", \"drop_during_uninstall\": 2}");
    plugInReady();
    EXPECT_EQ(hostAdb("uninstall com.arcade"), "Failure [DELETE_FAILED_INTERNAL_ERROR]\n");
    // The second uninstall's service opens, then the cable comes out before it answers.
    EXPECT_EQ(hostAdb("uninstall com.arcade"), "");
    EXPECT_TRUE(waitForState("offline")) << hostAdb("devices");
    EXPECT_NE(fixture.controlText().find("\"gone\""), std::string::npos) << fixture.controlText();
    EXPECT_EQ(fixture.packagePlace(launcher), "system");
}

// The cabinet with other devices beside it, or with the user's own ANDROID_SERIAL naming one of
// them: the whole journey reaches the cabinet alone.
struct OnlyTheCabinetCase {
    const char *name;
    bool phonePlugged;       // the phone stays connected beside the cabinet
    bool usersSerialIsPhone; // the user's own environment names the phone in ANDROID_SERIAL
};

class RealAdbOnlyTheCabinet : public RealAdb,
                              public ::testing::WithParamInterface<OnlyTheCabinetCase> {};

TEST_P(RealAdbOnlyTheCabinet, InstallAndRestoreReachTheCabinetAlone) {
    const OnlyTheCabinetCase &c = GetParam();
    discs.addFolder("Racing", {{"a.iso", std::string(300000, 'r')}, {"b.cue", "cue"}});
    discs.addFolder("Racing/tracks", {{"t1.bin", std::string(70000, 't')}});
    ASSERT_TRUE(startPhone());
    plugInReady();
    plugIn(phone);
    ASSERT_TRUE(waitForState(phone, "device")) << hostAdb("devices");
    installByHand(phone);
    const std::string phoneHeard = phone.services();
    if (!c.phonePlugged)
        unplug(phone);
    if (c.usersSerialIsPhone)
        setEnvironment("ANDROID_SERIAL", phone.serial().c_str());

    pollerPass();
    EXPECT_TRUE(appState.cabinetReady.load());
    EXPECT_FALSE(appState.modInstalled.load());
    EXPECT_EQ(statusText(), installText);

    installWorker(nullptr);
    EXPECT_EQ(statusText(), doneText);
    ASSERT_FALSE(recorded().stages.empty());
    EXPECT_EQ(recorded().stages.back(), Done);
    ASSERT_EQ(recorded().boxes.size(), 1u);
    EXPECT_EQ(recorded().boxes[0].caption, "Install complete");
    EXPECT_EQ(fixture.receivedPackage(1), resourceText(emulatorPackageResource));
    EXPECT_EQ(fixture.receivedPackage(2), resourceText(launcherPackageResource));
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
    EXPECT_EQ(fixture.packagePlace(emulator), "data");
    EXPECT_EQ(filesBelow(joinPath(fixture.sdcard(), "roms")), filesBelow(discs.path));

    pollerPass();
    EXPECT_TRUE(appState.modInstalled.load());
    EXPECT_EQ(statusText(), restoreText);

    restoreWorker(nullptr);
    EXPECT_EQ(statusText(), restoredText);
    EXPECT_EQ(recorded().stages.back(), Done);
    EXPECT_EQ(fixture.packagePlace(launcher), "system");
    EXPECT_EQ(fixture.packagePlace(emulator), "system");

    pollerPass();
    EXPECT_EQ(statusText(), installText);

    // The phone was only asked what it is: it has the owner's copy of the emulator and nothing
    // else.
    EXPECT_EQ(phone.packagesReceived(), 1);
    EXPECT_EQ(phone.packagePlace(emulator), "data");
    EXPECT_EQ(phone.packagePlace(launcher), "");
    EXPECT_TRUE(filesBelow(joinPath(phone.sdcard(), "roms")).empty());
    EXPECT_EQ(servicesBeyondTheQuestion(phone, phoneHeard), std::vector<std::string>{});
}

const OnlyTheCabinetCase onlyTheCabinetCases[] = {
    {"PhoneBeside", true, false},
    {"UsersSerialNamesAnUnpluggedPhone", false, true},
    {"UsersSerialNamesThePhoneBeside", true, true},
};
INSTANTIATE_TEST_SUITE_P(Devices, RealAdbOnlyTheCabinet, ::testing::ValuesIn(onlyTheCabinetCases),
                         [](const ::testing::TestParamInfo<OnlyTheCabinetCase> &param) {
                             return std::string(param.param.name);
                         });

// No single cabinet to work on: a phone alone, or two cabinets. The poller offers no button, and
// a worker started all the same (as only a test can) waits its time out and touches nothing.
struct NoCabinetCase {
    const char *name;
    const char *other;   // the device beside, or instead of, the cabinet: "phone" or "cabinet"
    bool cabinetPlugged; // the test's cabinet is connected too
    const char *shown;   // the status, before the click and while the worker waits
    uint32_t (*worker)(void *);
};

class RealAdbNoCabinet : public RealAdb, public ::testing::WithParamInterface<NoCabinetCase> {};

TEST_P(RealAdbNoCabinet, NoButtonAndAWorkerFindsNoCabinet) {
    const NoCabinetCase &c = GetParam();
    discs.addFolder("Racing", {{"a.iso", "iso"}});
    EmulatedCabinet &other = std::string(c.other) == "phone" ? phone : secondCabinet;
    ASSERT_TRUE(startDevice(other, c.other));
    std::vector<const EmulatedCabinet *> plugged = {&other};
    if (c.cabinetPlugged)
        plugged.push_back(&fixture);
    std::vector<std::string> heard;
    for (const EmulatedCabinet *device : plugged) {
        plugIn(*device);
        ASSERT_TRUE(waitForState(*device, "device")) << hostAdb("devices");
        installByHand(*device);
        heard.push_back(device->services());
    }

    pollerPass();
    EXPECT_FALSE(appState.cabinetReady.load());
    EXPECT_EQ(statusText(), c.shown);

    clearRecording();
    const uint32_t clicked = VirtualClock::now.load();
    c.worker(nullptr);
    EXPECT_EQ(statusText(), noCabinetText);
    EXPECT_GT(VirtualClock::now.load() - clicked, 90000u) << "it gave up before its wait";
    const Recording seen = recorded();
    ASSERT_FALSE(seen.stages.empty());
    EXPECT_EQ(seen.stages.back(), Failed);
    EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), c.shown), seen.texts.end());
    EXPECT_TRUE(seen.boxes.empty());

    for (size_t i = 0; i < plugged.size(); i++) {
        SCOPED_TRACE(plugged[i]->serial());
        EXPECT_EQ(plugged[i]->packagesReceived(), 1);
        EXPECT_EQ(plugged[i]->packagePlace(emulator), "data");
        EXPECT_TRUE(filesBelow(joinPath(plugged[i]->sdcard(), "roms")).empty());
        EXPECT_EQ(servicesBeyondTheQuestion(*plugged[i], heard[i]), std::vector<std::string>{});
    }
}

const NoCabinetCase noCabinetCases[] = {
    {"PhoneAloneInstall", "phone", false, notACabinetText, installWorker},
    {"PhoneAloneRestore", "phone", false, notACabinetText, restoreWorker},
    {"TwoCabinetsInstall", "cabinet", true, severalCabinetsText, installWorker},
    {"TwoCabinetsRestore", "cabinet", true, severalCabinetsText, restoreWorker},
};
INSTANTIATE_TEST_SUITE_P(Devices, RealAdbNoCabinet, ::testing::ValuesIn(noCabinetCases),
                         [](const ::testing::TestParamInfo<NoCabinetCase> &param) {
                             return std::string(param.param.name);
                         });

TEST_F(RealAdb, AFolderThatDoesNotArriveFailsTheInstall) {
    // One file a folder, so that the order is fixed: adb sends a folder's files before its
    // sub-folders. The failure comes in the second file.
    discs.addFolder("Disc", {{"first.bin", std::string(300000, 'f')}});
    discs.addFolder("Disc/sub", {{"second.bin", std::string(300000, 's')}});
    discs.addFolder("Disc/sub/deeper", {{"third.bin", std::string(70000, 't')}});
    struct Case {
        const char *control;
        const char *words; // adb's, after the file's names
    };
    // The storage fills during the copy: df claims room enough, so the copy is begun.
    const Case cases[] = {
        {"{\"mode\": \"ready\", \"sdcard_free\": 450000, \"df_free\": 100000000, "
         "\"data_free\": 100000000}",
         "remote write failed: No space left on device"},
        {"{\"mode\": \"ready\", \"drop_during_push\": 450000}", "couldn't read from device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        restartCabinet(c.control);
        plugInReady();

        installWorker(nullptr);
        // adb's error on standard error, then on standard output the progress it had made: the
        // whole push's share, then the file's.
        const std::regex said(
            regexLiteral("Copying discs failed.\nDisc\nadb: error: failed to copy '" + discs.path +
                         "/Disc/sub/second.bin' to '/sdcard/roms/Disc/sub/second.bin': " + c.words +
                         "\n") +
            R"(\[ *[0-9]+%\] /sdcard/roms/Disc/sub/second\.bin: [0-9]+%\n)");
        EXPECT_TRUE(std::regex_match(statusText(), said)) << statusText();
        const Recording seen = recorded();
        ASSERT_FALSE(seen.stages.empty());
        EXPECT_EQ(seen.stages.back(), Failed);
        EXPECT_NE(std::find(seen.stages.begin(), seen.stages.end(), CopyingDiscs),
                  seen.stages.end());
        EXPECT_EQ(std::find(seen.stages.begin(), seen.stages.end(), StartingCabinet),
                  seen.stages.end());
        EXPECT_EQ(std::find(seen.texts.begin(), seen.texts.end(), doneText), seen.texts.end());
        EXPECT_TRUE(seen.boxes.empty());
        EXPECT_EQ(fixture.services().find("am start"), std::string::npos) << fixture.services();
        // The packages went on before the discs; of the discs, the file before the failure.
        EXPECT_EQ(fixture.packagePlace(launcher), "data");
        EXPECT_EQ(
            filesBelow(joinPath(fixture.sdcard(), "roms")),
            (std::map<std::string, std::string>{{"Disc/first.bin", std::string(300000, 'f')}}));
        removeWorkDir();
        unplug();
    }
}

TEST_F(RealAdb, ARestoreWhoseLinkDropsIsNotReportedAsDone) {
    plugInReady();
    installWorker(nullptr);
    ASSERT_EQ(statusText(), doneText);
    // The cable comes out as the launcher's uninstall (the second) opens: adb prints nothing and
    // exits 0. (Out during the emulator's, the launcher's uninstall would wait for the offline
    // device until the program's limit, minutes of real time.)
    fixture.control("{\"mode\": \"ready\", \"drop_during_uninstall\": 2}");
    clearRecording();

    restoreWorker(nullptr);
    const std::string shown = statusText();
    EXPECT_EQ(shown.rfind("Restore failed.\n", 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("Restore failed.\n").size()) << "without adb's words";
    const Recording seen = recorded();
    ASSERT_FALSE(seen.stages.empty());
    EXPECT_EQ(seen.stages.back(), Failed);
    EXPECT_EQ(std::find(seen.texts.begin(), seen.texts.end(), restoredText), seen.texts.end());
    EXPECT_NE(fixture.controlText().find("\"gone\""), std::string::npos) << fixture.controlText();
    // The emulator's update is gone; the launcher's, and so the modification, is still there.
    EXPECT_EQ(fixture.packagePlace(emulator), "system");
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
}

// The percentage a progress line shows.
int percentOf(const std::string &line) {
    const size_t sign = line.find('%');
    const size_t start = line.rfind(' ', sign) + 1;
    return sign == std::string::npos ? -1 : std::stoi(line.substr(start, sign - start));
}

// The progress line through the real adb, with the cabinet slowed down: it moves while a folder
// and a package travel, adb's answers carry no trace line, and the trace counted the folder's
// bytes exactly. adb and its server run up to about 4 MB ahead of the cabinet, so the transfers
// are larger than that.
TEST_F(RealAdb, ProgressFollowsASlowCopyAndASlowInstall) {
    fixture.control("{\"mode\": \"ready\", \"rate\": 3000000}");
    plugInReady();
    ASSERT_TRUE(preparePackages());
    discs.addFolder("Slow", {{"a.bin", std::string(4000000, 'a')},
                             {"b.bin", std::string(4000000, 'b')},
                             {"note.txt", "hello\n"}});
    discs.addFolder("Slow/sub", {{"c.bin", std::string(4000000, 'c')}});
    const uint64_t folderBytes = 12000006;
    // A launcher of 16 MB: the stand-in's first line names it to the cabinet.
    char work[pathSize];
    copyWorkDir(work, sizeof work);
    const std::string launcherFile = joinPath(work, "Launcher.apk");
    const std::string standIn = resourceText(launcherPackageResource);
    writeFile(launcherFile, standIn.substr(0, standIn.find('\n') + 1) + std::string(16000000, 'l'));
    uint64_t packageBytes = 0;
    ASSERT_TRUE(fileSize(launcherFile.c_str(), &packageBytes));

    struct Transfer {
        std::string arguments;
        uint64_t bytes;
        std::string answer; // a pattern
        bool traced;        // a push's trace shows its data; a streamed install's does not
    };
    const Transfer transfers[] = {
        {"push \"" + joinPath(discs.path, "Slow") + "\" /sdcard/roms/", folderBytes,
         regexLiteral(discs.path + "/Slow/") +
             R"(: 4 files pushed, 0 skipped\. [0-9.]+ MB/s \(12000006 bytes in [0-9.]+s\)\n)",
         true},
        {"install -r Launcher.apk", packageBytes, "Performing Streamed Install\nSuccess\n", false},
    };
    for (const Transfer &t : transfers) {
        SCOPED_TRACE(t.arguments);
        clearRecording();
        TransferProgress progress;
        beginTransfer(&progress, t.bytes);
        char output[8192];
        const int32_t result = runAdbMeasured(fixture.serial().c_str(), t.arguments.c_str(), output,
                                              sizeof output, 300000, &progress, t.bytes);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(std::regex_match(output, std::regex(t.answer))) << output;
        if (t.traced)
            EXPECT_EQ(progress.runMeasured, t.bytes);
        else // the bytes the tool read: the package, and the little it read besides
            EXPECT_GE(progress.runMeasured, t.bytes);
        std::vector<std::string> lines;
        for (const std::string &line : recorded().progress)
            if (!line.empty())
                lines.push_back(line);
        EXPECT_GE(lines.size(), 4u) << "the line changed three times at least";
        for (size_t i = 1; i < lines.size(); i++)
            EXPECT_LE(percentOf(lines[i - 1]), percentOf(lines[i])) << "the figure only grows";
        for (const std::string &line : lines)
            EXPECT_EQ(line.find("100%"), std::string::npos) << line;
    }
    EXPECT_EQ(fixture.packagePlace(launcher), "data");
}

} // namespace
