// The cabinet simulator run as the tool it stands in for: a real child process, its answers, what
// landed on which device, its trace, and which of its processes outlive the client's group or job.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
extern char **environ;
#endif

#include "adb/adb_trace.h"
#include "payload/payload.h"
#include "platform/platform.h"
#ifdef _WIN32
#include "platform/win32/job_members.h"
#endif
#include "tests/support/cabinet_sim_state.h"
#include "tests/support/test_environment.h"

namespace fs = std::filesystem;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A file in the state folder after the command, and its bytes; null: it is not there.
struct Landed {
    const char *path;
    const char *bytes;
};

struct Answer {
    std::string output;
    int32_t code = -1;
};

const char *const kPhone = "PHONE0001";
const char *const kCabinetAndPhone = "R58M12ABCDE ready cabinet\nPHONE0001 ready phone\n";
const char *const kLauncherPath = "package:/system/priv-app/ArcadeLauncher/ArcadeLauncher.apk\n";

// The discs pushed: one file on each level, so that adb's order (a folder's files, then its
// subfolders') is the only possible one.
const Files kDiscs = {{"Racing/a.bin", std::string(3000, 'a')},
                      {"Racing/sub/b.bin", std::string(5000, 'b')},
                      {"Racing/sub/deeper/c.bin", std::string(100, 'c')}};

// Letters, so that the cases can hold the package as text.
std::string launcherBytes() {
    std::string bytes(200000, 'A');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
    return bytes;
}

void writeTree(const std::string &root, const Files &files) {
    for (const auto &file : files) {
        const std::string path = joinPath(root, file.first);
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, file.second);
    }
}

// A server that runs already (its file says so), so that answers hold only the command's words.
void pretendServerRuns(const SimCabinet &cabinet) {
    using namespace std::chrono;
    const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    cabinet.write("server", std::to_string(now + 600000) + " already-running\n");
}

bool endsWithin(unsigned long pid, uint64_t ms) {
    const uint64_t end = wallMilliseconds() + ms;
    while (processAlive(pid)) {
        if (wallMilliseconds() > end)
            return false;
        sleepMilliseconds(20);
    }
    return true;
}

bool waitUntil(const std::function<bool()> &done, uint64_t ms) {
    const uint64_t end = wallMilliseconds() + ms;
    while (!done()) {
        if (wallMilliseconds() > end)
            return false;
        sleepMilliseconds(20);
    }
    return true;
}

class CabinetSim : public ::testing::Test {
  protected:
    std::string work;
    std::string tool;

    void SetUp() override {
        work = scratchFolder("sim " + folderNameForThisRun());
        tool = joinPath(work, platformToolFiles[0].fileName);
        ASSERT_TRUE(extractResource(101, tool.c_str()));
        writeTree(work, kDiscs);
        writeFile(joinPath(work, "Launcher.apk"), launcherBytes());
    }
    void TearDown() override {
        setEnvironment("ANDROID_SERIAL", nullptr);
        setEnvironment("ADB_TRACE", nullptr);
        removeTree(work);
    }

    bool start(const std::string &arguments, ChildProcess *child) const {
        return startChild(("\"" + tool + "\" " + arguments).c_str(), work.c_str(), nullptr, child);
    }

    Answer run(const std::string &arguments) const {
        Answer answer;
        ChildProcess child;
        if (!start(arguments, &child))
            return answer;
        char buffer[65536];
        int32_t count;
        while ((count = readChildOutput(&child, buffer, sizeof buffer, 30000)) > 0)
            answer.output.append(buffer, static_cast<size_t>(count));
        answer.code = finishChild(&child, 30000, false);
        return answer;
    }
};

// ---- Answers and where things land ------------------------------------------------------------

struct Case {
    const char *name;
    Files state;        // written into the state folder first
    const char *serial; // ANDROID_SERIAL; null: unset
    const char *line;
    const char *output; // with \n line ends
    int32_t code;
    std::vector<Landed> landed;
};

std::string noSuchDevice(const std::string &serial) { return "device '" + serial + "' not found"; }

const std::string kPushed = "Racing/: 3 files pushed, 0 skipped. 1.4 MB/s (8100 bytes in 0.132s)\n";

std::vector<Case> cases() {
    const std::string launcher = launcherBytes();
    const std::string phoneHome = std::string("device-") + kPhone + "/";
    static std::vector<std::string> keep; // the texts the cases point into
    auto text = [](const std::string &s) {
        keep.push_back(s);
        return keep.back().c_str();
    };
    keep.reserve(64);
    const char *phoneLauncher = text(phoneHome + "installed/com.arcade.apk");
    const char *phoneA = text(phoneHome + "sdcard/roms/Racing/a.bin");
    const char *phoneC = text(phoneHome + "sdcard/roms/Racing/sub/deeper/c.bin");
    const char *phonePackage = text(phoneHome + "packages/com.arcade");
    const char *launcherBytesText = text(launcher);
    const char *unknown = text("error: " + noSuchDevice("NOPE") + "\n");
    return {
        // Listing: every device in the file's order, whatever ANDROID_SERIAL says.
        {"ListsEveryDevice",
         {{"devices", "R58M12ABCDE ready cabinet\nPHONE0001 ready phone\nGONE00001 none phone\n"
                      "R58M12XYZ00 unauthorized cabinet\n"}},
         kPhone,
         "devices",
         "List of devices attached\nR58M12ABCDE\tdevice\nPHONE0001\tdevice\n"
         "R58M12XYZ00\tunauthorized\n\n",
         0,
         {}},
        // Without a serial, two devices are one too many.
        {"TwoDevicesWithoutSerial",
         {{"devices", kCabinetAndPhone}},
         nullptr,
         "shell pm path com.arcade",
         "error: more than one device/emulator\n",
         1,
         {}},
        {"InstallWithTwoDevices",
         {{"devices", kCabinetAndPhone}},
         nullptr,
         "install -r Launcher.apk",
         "error: more than one device/emulator\nPerforming Push Install\n"
         "adb: error: failed to get feature set: more than one device/emulator\n",
         255,
         {{"installed/com.arcade.apk", nullptr}, {phoneLauncher, nullptr}}},
        {"PushWithTwoDevices",
         {{"link", "two\n"}},
         nullptr,
         "push Racing /sdcard/roms/",
         "adb: error: failed to get feature set: more than one device/emulator\n",
         1,
         {{"sdcard/roms/Racing/a.bin", nullptr}}},
        // The wait for a device fails at once, for the same reason.
        {"UninstallWithTwoDevices",
         {{"devices", kCabinetAndPhone}, {"packages/com.arcade", "data\n"}},
         nullptr,
         "uninstall com.arcade",
         "error: more than one device/emulator\n- waiting for device -\n"
         "error: more than one device/emulator\n",
         1,
         {{"packages/com.arcade", "data\n"}}},
        {"EmptySerialCountsAsUnset",
         {{"devices", kCabinetAndPhone}},
         "",
         "shell pm path com.arcade",
         "error: more than one device/emulator\n",
         1,
         {}},
        {"PinnedToTheCabinet",
         {{"devices", kCabinetAndPhone}},
         "R58M12ABCDE",
         "shell pm path com.arcade",
         kLauncherPath,
         0,
         {}},
        // A phone has no launcher of the cabinet's.
        {"PinnedToThePhone",
         {{"devices", kCabinetAndPhone}},
         kPhone,
         "shell pm path com.arcade",
         "",
         1,
         {}},
        {"SerialNotConnected",
         {{"devices", kCabinetAndPhone}},
         "NOPE",
         "shell pm path com.arcade",
         unknown,
         1,
         {}},
        {"InstallWithSerialNotConnected",
         {{"devices", kCabinetAndPhone}},
         "NOPE",
         "install -r Launcher.apk",
         text("error: " + noSuchDevice("NOPE") + "\nPerforming Push Install\n" +
              "adb: error: failed to get feature set: " + noSuchDevice("NOPE") + "\n"),
         255,
         {{"installed/com.arcade.apk", nullptr}}},
        {"PushWithSerialNotConnected",
         {{"devices", kCabinetAndPhone}},
         "NOPE",
         "push Racing /sdcard/roms/",
         text("adb: error: failed to get feature set: " + noSuchDevice("NOPE") + "\n"),
         1,
         {{"sdcard/roms/Racing/a.bin", nullptr}}},
        // adb would wait for that device for ever; here hang-ms ends the wait.
        {"UninstallWithSerialNotConnected",
         {{"devices", kCabinetAndPhone}, {"hang-ms", "0\n"}},
         "NOPE",
         "uninstall com.arcade",
         text("error: " + noSuchDevice("NOPE") + "\n- waiting for device -\n"),
         1,
         {}},
        // What a pinned command does lands on that device only.
        {"InstallOnThePhone",
         {{"devices", kCabinetAndPhone}},
         kPhone,
         "install -r Launcher.apk",
         "Performing Streamed Install\nSuccess\n",
         0,
         {{phoneLauncher, launcherBytesText},
          {phonePackage, "user"},
          {"installed/com.arcade.apk", nullptr},
          {"packages/com.arcade", "system"}}},
        {"InstallOnTheCabinet",
         {{"devices", kCabinetAndPhone}},
         "R58M12ABCDE",
         "install -r Launcher.apk",
         "Performing Streamed Install\nSuccess\n",
         0,
         {{"installed/com.arcade.apk", launcherBytesText},
          {"packages/com.arcade", "data"},
          {phoneLauncher, nullptr}}},
        {"PushToThePhone",
         {{"devices", kCabinetAndPhone}},
         kPhone,
         "push Racing /sdcard/roms/",
         kPushed.c_str(),
         0,
         {{phoneA, text(std::string(3000, 'a'))},
          {phoneC, text(std::string(100, 'c'))},
          {"sdcard/roms/Racing/a.bin", nullptr}}},
        {"UninstallFromThePhone",
         {{"devices", kCabinetAndPhone}, {phonePackage, "user\n"}},
         kPhone,
         "uninstall com.arcade",
         "Success\n",
         0,
         {{phonePackage, nullptr}, {"packages/com.arcade", "system"}}},
        // The link word's two devices are both cabinets; the second keeps a folder of its own.
        {"SecondOfTwoCabinets",
         {{"link", "two\n"}},
         "R58M12FGHIJ",
         "install -r Launcher.apk",
         "Performing Streamed Install\nSuccess\n",
         0,
         {{"device-R58M12FGHIJ/installed/com.arcade.apk", launcherBytesText},
          {"device-R58M12FGHIJ/packages/com.arcade", "data"},
          {"installed/com.arcade.apk", nullptr}}},
        // adb passes over a device it may not open, and takes the other one.
        {"DeviceWithoutPermissionPassedOver",
         {{"devices", "PHONE0001 nopermissions phone\nR58M12ABCDE ready cabinet\n"}},
         nullptr,
         "shell pm path com.arcade",
         kLauncherPath,
         0,
         {}},
        // The storage fills in the second file: the first is there whole, the rest is not.
        {"StorageFillsPartWay",
         {{"link", "ready\n"}, {"storage-room", "4000\n"}},
         nullptr,
         "push Racing /sdcard/roms/",
         "adb: error: failed to copy 'Racing/sub/b.bin' to '/sdcard/roms/Racing/sub/b.bin': "
         "remote write failed: No space left on device\n"
         "[ 98%] /sdcard/roms/Racing/sub/b.bin: 100%\n",
         1,
         {{"sdcard/roms/Racing/a.bin", text(std::string(3000, 'a'))},
          {"sdcard/roms/Racing/sub/b.bin", nullptr},
          {"sdcard/roms/Racing/sub/deeper/c.bin", nullptr},
          {"storage-room", "1000\n"},
          {"link", "ready\n"}}},
        {"LinkDropsPartWay",
         {{"link", "ready\n"}, {"drop-after", "4000\n"}},
         nullptr,
         "push Racing /sdcard/roms/",
         "adb: error: failed to copy 'Racing/sub/b.bin' to '/sdcard/roms/Racing/sub/b.bin': "
         "couldn't read from device\n"
         "[ 98%] /sdcard/roms/Racing/sub/b.bin: 100%\n",
         1,
         {{"sdcard/roms/Racing/a.bin", text(std::string(3000, 'a'))},
          {"sdcard/roms/Racing/sub/b.bin", nullptr},
          {"sdcard/roms/Racing/sub/deeper/c.bin", nullptr},
          {"drop-after", nullptr},
          {"link", "none"}}},
        {"LinkDropsByFault",
         {{"link", "ready\n"}, {"faults", "push Racing\t1\tdrop\t0\n"}},
         nullptr,
         "push Racing /sdcard/roms/",
         "adb: error: failed to copy 'Racing/a.bin' to '/sdcard/roms/Racing/a.bin': "
         "couldn't read from device\n"
         "[ 37%] /sdcard/roms/Racing/a.bin: 100%\n",
         1,
         {{"sdcard/roms/Racing/a.bin", nullptr}, {"link", "none"}}},
        // A listed device whose link drops is no longer listed.
        {"PhoneLinkDropsPartWay",
         {{"devices", kCabinetAndPhone}, {phoneHome + "drop-after", "0\n"}},
         kPhone,
         "push Racing /sdcard/roms/",
         "adb: error: failed to copy 'Racing/a.bin' to '/sdcard/roms/Racing/a.bin': "
         "couldn't read from device\n"
         "[ 37%] /sdcard/roms/Racing/a.bin: 100%\n",
         1,
         {{phoneA, nullptr}, {"devices", "R58M12ABCDE ready cabinet\nPHONE0001 none phone\n"}}},
        {"UninstallLinkDrops",
         {{"link", "ready\n"},
          {"packages/com.arcade", "data\n"},
          {"faults", "uninstall com.arcade\t1\tdrop\n"}},
         nullptr,
         "uninstall com.arcade",
         "",
         0,
         {{"link", "none"}, {"packages/com.arcade", "data\n"}}},
        {"InstallLinkDrops",
         {{"link", "ready\n"}, {"faults", "install -r Launcher.apk\t1\tdrop\t70000\n"}},
         nullptr,
         "install -r Launcher.apk",
         "adb: failed to install Launcher.apk: Performing Streamed Install\n",
         1,
         {{"link", "none"}, {"installed/com.arcade.apk", nullptr}}},
    };
}

TEST_F(CabinetSim, AnswersAndWhereThingsLand) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun() + "-" + c.name);
        pretendServerRuns(cabinet);
        writeTree(cabinet.folder, c.state);
        setEnvironment("ANDROID_SERIAL", c.serial);
        const Answer answer = run(c.line);
        setEnvironment("ANDROID_SERIAL", nullptr);
        EXPECT_EQ(answer.output, toolText(c.output));
        EXPECT_EQ(answer.code, c.code);
        for (const Landed &landed : c.landed) {
            const std::string path = joinPath(cabinet.folder, landed.path);
            if (landed.bytes == nullptr)
                EXPECT_FALSE(pathExists(path)) << landed.path;
            else
                EXPECT_TRUE(cabinet.read(landed.path) == landed.bytes) << landed.path;
        }
        const std::vector<SimInvocation> log = cabinet.log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].serial, c.serial == nullptr ? "" : c.serial);
        cabinet.destroy();
    }
}

// ---- The log and the processes ------------------------------------------------------------

TEST_F(CabinetSim, LogCarriesTheSerialEachCommandSaw) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    run("devices");
    setEnvironment("ANDROID_SERIAL", kPhone);
    run("shell pm path com.arcade");
    setEnvironment("ANDROID_SERIAL", nullptr);
    run("start-server");
    const std::vector<SimInvocation> log = cabinet.log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].serial, "");
    EXPECT_EQ(log[0].arguments, std::vector<std::string>{"devices"});
    EXPECT_EQ(log[1].serial, kPhone);
    EXPECT_EQ(log[1].arguments, (std::vector<std::string>{"shell", "pm", "path", "com.arcade"}));
    EXPECT_EQ(log[2].serial, "");
    EXPECT_EQ(log[2].folder, log[0].folder);
    cabinet.destroy();
}

// A long delay holds the launcher's install: the command has started (it is in the log) and
// says nothing until the state folder goes away, which ends every waiting simulator.
TEST_F(CabinetSim, DelayFaultHoldsTheLaunchersInstall) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    cabinet.addFault("install -r Launcher.apk\t1\tdelay\t600000");
    ChildProcess child;
    ASSERT_TRUE(start("install -r Launcher.apk", &child));
    EXPECT_TRUE(waitUntil([&] { return !cabinet.log().empty(); }, 30000));
    char buffer[256];
    EXPECT_EQ(readChildOutput(&child, buffer, sizeof buffer, 0), childReadTimedOut);
    EXPECT_FALSE(pathExists(joinPath(cabinet.folder, "installed")));
    cabinet.destroy();
    EXPECT_EQ(finishChild(&child, 30000, false), 1);
}

// ---- The trace ------------------------------------------------------------------------------

// A trace line of adb 29 without what differs between runs: the tag (the tool's file name), the
// time, the ids and, past their first four bytes (a sync id or a length), the bytes dumped.
std::string comparable(const std::string &line, std::string *pid) {
    static const std::regex head(R"(^\S+ D \d\d-\d\d \d\d:\d\d:\d\d +(\d+) +\d+ (.*)$)");
    static const std::regex dump(R"(^(.*(?:len|got)=\d+ [0-9a-f]{0,8})[0-9a-f]* .*$)");
    std::smatch m;
    if (!std::regex_match(line, m, head))
        return "not a trace line: " + line;
    if (pid != nullptr)
        *pid = m[1];
    const std::string rest = m[2];
    return std::regex_match(rest, m, dump) ? std::string(m[1]) : rest;
}

std::vector<std::string> traceLines(const std::string &output, std::string *pid) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 6, "adb D ") == 0 || line.compare(0, 10, "adb.exe D ") == 0)
            lines.push_back(comparable(line, pid));
    }
    return lines;
}

// Debian's adb 29 recorded (tests/data/adb-trace/, carried as resources 913 to 917).
std::vector<std::string> recordedTrace(uint16_t id) {
    const void *data = nullptr;
    uint32_t size = 0;
    if (!resourceBytes(id, &data, &size))
        return {"resource " + std::to_string(id) + " missing"};
    return traceLines(std::string(static_cast<const char *>(data), size), nullptr);
}

// The same exchanges as recorded from Debian's adb 29: a 300000-byte file in a folder and a
// 1000-byte one a level down, pushed into an existing folder (the recording's paths have the same
// lengths); a 400036-byte package installed. The simulator plays that build.
TEST_F(CabinetSim, TraceFollowsTheRealAdbsExchange) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    cabinet.write("trace-form", "linux\n");
    fs::create_directories(fs::path(cabinet.folder) / "sdcard" / "roms");
    writeTree(work, {{"Nested/big", std::string(300000, 'n')},
                     {"Nested/sub/one", std::string(1000, 'o')},
                     {"Launcher.apk", std::string(400036, 'l')}});
    struct Run {
        const char *trace;
        const char *line;
        uint16_t recording;
        const char *output;
    };
    const char *const installed = "Performing Streamed Install\nSuccess\n";
    const Run runs[] = {
        {"rwx", "push Nested /sdcard/roms/", 913,
         "Nested/: 2 files pushed, 0 skipped. 1.4 MB/s (301000 bytes in 0.132s)\n"},
        {"rwx", "install -r Launcher.apk", 914, installed},
        {"all", "install -r Launcher.apk", 915, installed},
        {"1", "install -r Launcher.apk", 915, installed},
        // A list, at blanks: the adb tag's lines and the sockets' are all that "all" shows here.
        {"rwx adb", "install -r Launcher.apk", 915, installed},
    };
    for (const Run &r : runs) {
        SCOPED_TRACE(std::string(r.trace) + " " + r.line);
        setEnvironment("ADB_TRACE", r.trace);
        const Answer answer = run(r.line);
        setEnvironment("ADB_TRACE", nullptr);
        EXPECT_EQ(answer.code, 0);
        std::string pid;
        std::vector<std::string> lines = traceLines(answer.output, &pid);
        std::vector<std::string> expected = recordedTrace(r.recording);
        // adb names the file it runs from.
        for (std::vector<std::string> *list : {&lines, &expected})
            for (std::string &line : *list)
                if (line.find("] Installed as ") != std::string::npos)
                    line = line.substr(0, line.find(" as ") + 4) + "...";
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(pid, std::to_string(cabinet.lastProcess("client")));
        // The answer itself comes after the trace, untouched.
        const std::string tail = toolText(r.output);
        EXPECT_EQ(answer.output.substr(answer.output.size() -
                                       std::min(answer.output.size(), tail.size())),
                  tail);
    }
    // A list with a comma is one flag adb does not know: it says so, and traces nothing.
    setEnvironment("ADB_TRACE", "adb,rwx");
    const Answer unknown = run("install -r Launcher.apk");
    setEnvironment("ADB_TRACE", nullptr);
    EXPECT_TRUE(traceLines(unknown.output, nullptr).empty());
    EXPECT_NE(unknown.output.find("adb_trace.cpp:142] Unknown trace flag: adb,rwx"),
              std::string::npos);
    cabinet.destroy();
}

// A push that fails ends its trace as adb's does: the failing file's answer read after the whole
// file went out (a FAIL with the device's words, or a closed connection), then QUIT. The
// recordings failed in a larger file, whose DONE the last lines leave out.
TEST_F(CabinetSim, TraceOfAFailedPushEndsAsAdbs) {
    struct Run {
        const char *file;
        const char *bytes;
        size_t lastLines;
        uint16_t recording;
    };
    const Run runs[] = {{"storage-room", "4000\n", 5, 916}, {"drop-after", "4000\n", 3, 917}};
    for (const Run &r : runs) {
        SCOPED_TRACE(r.file);
        const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun() + "-" + r.file);
        pretendServerRuns(cabinet);
        cabinet.setLink("ready");
        cabinet.write("trace-form", "linux\n");
        cabinet.write(r.file, r.bytes);
        setEnvironment("ADB_TRACE", "rwx");
        const Answer answer = run("push Racing /sdcard/roms/");
        setEnvironment("ADB_TRACE", nullptr);
        EXPECT_EQ(answer.code, 1);
        const std::vector<std::string> lines = traceLines(answer.output, nullptr);
        const std::vector<std::string> expected = recordedTrace(r.recording);
        ASSERT_GE(lines.size(), r.lastLines);
        ASSERT_GE(expected.size(), r.lastLines);
        EXPECT_EQ(
            std::vector<std::string>(lines.end() - static_cast<long>(r.lastLines), lines.end()),
            std::vector<std::string>(expected.end() - static_cast<long>(r.lastLines),
                                     expected.end()));
        // Then the error and the last progress line, after every trace line.
        EXPECT_NE(
            answer.output.find(toolText("QUIT....\nadb: error: failed to copy 'Racing/sub/b.bin'")),
            std::string::npos)
            << answer.output;
        cabinet.destroy();
    }
}

// At a slow pace each piece's trace line arrives while the copy goes on: the first piece's line
// is there long before the 300000 bytes can have moved at 1000 bytes a second. (The build's own
// form: its socket numbers differ, its pieces do not.)
TEST_F(CabinetSim, TraceLinesArriveAsThePushGoes) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    cabinet.write("transfer-rate", "1000\n");
    writeTree(work, {{"Slow/big", std::string(300000, 's')}});
    setEnvironment("ADB_TRACE", "rwx");
    ChildProcess child;
    ASSERT_TRUE(start("push Slow /sdcard/roms/", &child));
    setEnvironment("ADB_TRACE", nullptr);
    std::string output;
    const uint64_t end = wallMilliseconds() + 30000;
    while (output.find(" len=65536 44415441") == std::string::npos && wallMilliseconds() < end) {
        char buffer[4096];
        const int32_t count = readChildOutput(&child, buffer, sizeof buffer, 1000);
        if (count == 0)
            break;
        if (count > 0)
            output.append(buffer, static_cast<size_t>(count));
    }
    EXPECT_NE(output.find(" len=65536 44415441"), std::string::npos) << output;
    EXPECT_EQ(output.find("QUIT"), std::string::npos);
    EXPECT_LT(fs::file_size(fs::path(cabinet.folder) / "sdcard" / "roms" / "Slow" / "big"),
              300000u);
    // Taking the state folder away ends the paced copy.
    cabinet.destroy();
    EXPECT_NE(finishChild(&child, 30000, false), childStillRunning);
}

// ---- Each build's form of the trace ----------------------------------------------------------

// A build of adb, as STATE/trace-form names it, and how its trace of a push looks.
struct FormCase {
    const char *setting; // empty: the simulator's own build's form
    bool logcat;         // platform-tools 34.0.4 on: logcat-like lines
    std::string lineEnd;
    const char *fd;      // the number of the socket the files go out on
    size_t chunk;        // a full DATA chunk's length: 8 bytes of head and the file's bytes
    bool progress;       // STATE/progress-lines: a progress line a chunk, as since 35.0.2
    bool forwardSlashes; // the tool named with forward slashes (a difference on Windows only)
};

std::vector<FormCase> formCases() {
    // The Windows build's standard error ends every line in CR LF, whatever the form.
    const std::string own = toolText("\n");
#ifdef _WIN32
    const char *const ownFd = "2050"; // adb for Windows numbers its sockets from 2048
#else
    const char *const ownFd = "6";
#endif
    return {
        {"", false, own, ownFd, 65536, false, false},
        {"linux", false, own, "6", 65536, false, false},
        {"windows", false, "\r\n", "2050", 65536, false, true},
        {"current", true, own, "6", 65544, false, false},
        {"current", true, own, "6", 65544, true, false},
    };
}

std::string escaped(const std::string &text) {
    return std::regex_replace(text, std::regex(R"([.\\^$|()\[\]{}*+?])"), R"(\$&)");
}

// A trace line's head in the case's form, the tag being the tool's file name: the process id and
// the message are caught.
std::regex traceHead(const FormCase &c, const std::string &tag) {
    if (!c.logcat)
        return std::regex("^" + escaped(tag) +
                          R"( D \d\d-\d\d \d\d:\d\d:\d\d +(\d+) +\d+ [\w.]+:\d+\] (.*)$)");
    std::string padded = tag;
    padded.resize(std::max<size_t>(tag.size(), 8), ' ');
    return std::regex(R"(^\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} +(\d+) +\d+ D )" + escaped(padded) +
                      R"(: [\w.]+:\d+ (.*)$)");
}

// The program's trace reader over the whole output, handed over in pieces.
struct ReadOut {
    std::string words;
    uint64_t fileBytes = 0;
    uint32_t traceLines = 0;
};

ReadOut readOut(const std::string &output, size_t piece) {
    TraceReader reader;
    startTrace(&reader);
    std::vector<char> words(output.size() + 1);
    size_t position = 0;
    for (size_t at = 0; at < output.size(); at += piece)
        readTrace(&reader, output.data() + at, std::min(piece, output.size() - at), words.data(),
                  output.size(), &position);
    endTrace(&reader, words.data(), output.size(), &position);
    return {std::string(words.data(), position), reader.fileBytes, reader.traceLines};
}

// A push of a large file (DATA chunks) and a small one (inside its SEND) in each build's form: the
// tag, the line ends, the socket numbers and the chunks are that build's, and the program's reader
// takes out every trace line, counts exactly the folder's bytes and leaves adb's words as a run
// without trace prints them.
TEST_F(CabinetSim, TraceTakesEachBuildsForm) {
    const size_t big = 200000;
    const size_t small = 1000;
    writeTree(work,
              {{"Forms/big", std::string(big, 'f')}, {"Forms/sub/small", std::string(small, 's')}});
    const std::string tag = platformToolFiles[0].fileName;
    const std::vector<FormCase> cases = formCases();
    for (size_t i = 0; i < cases.size(); i++) {
        const FormCase &c = cases[i];
        SCOPED_TRACE(std::string("form '") + c.setting + "'" +
                     (c.progress ? " with progress" : ""));
        const SimCabinet cabinet =
            SimCabinet::create(folderNameForThisRun() + "-form" + std::to_string(i));
        pretendServerRuns(cabinet);
        cabinet.setLink("ready");
        if (c.setting[0] != '\0')
            cabinet.write("trace-form", std::string(c.setting) + "\n");
        if (c.progress)
            cabinet.write("progress-lines", "1\n");
        std::string named = tool;
        if (c.forwardSlashes)
            std::replace(named.begin(), named.end(), '\\', '/');
        const std::string line = "\"" + named + "\" push Forms /sdcard/roms/";
        auto answer = [&](const char *trace) {
            setEnvironment("ADB_TRACE", trace);
            Answer a;
            ChildProcess child;
            if (startChild(line.c_str(), work.c_str(), nullptr, &child)) {
                char buffer[65536];
                int32_t count;
                while ((count = readChildOutput(&child, buffer, sizeof buffer, 30000)) > 0)
                    a.output.append(buffer, static_cast<size_t>(count));
                a.code = finishChild(&child, 30000, false);
            }
            setEnvironment("ADB_TRACE", nullptr);
            return a;
        };
        const Answer plain = answer(nullptr);
        const Answer traced = answer("rwx");
        EXPECT_EQ(plain.code, 0);
        EXPECT_EQ(traced.code, 0);
        EXPECT_EQ(traced.output.find("\r\r\n"), std::string::npos);

        // The trace's lines have the build's head and line end; the rest are the plain run's
        // words.
        const std::regex head = traceHead(c, tag);
        std::string words;
        std::vector<size_t> chunks;
        std::set<std::string> fds;
        size_t traceLines = 0;
        uint64_t sendBytes = 0;
        std::istringstream in(traced.output);
        for (std::string text; std::getline(in, text);) {
            const std::string bare = text.substr(0, text.size() - (text.back() == '\r' ? 1 : 0));
            text += '\n';
            std::smatch m;
            if (!std::regex_match(bare, m, head)) {
                EXPECT_FALSE(isTraceLine(bare.c_str(), bare.size())) << bare;
                words += text;
                continue;
            }
            traceLines++;
            EXPECT_EQ(text.substr(bare.size()), c.lineEnd) << bare;
            EXPECT_TRUE(isTraceLine(bare.c_str(), bare.size())) << bare;
            EXPECT_EQ(m[1].str(), std::to_string(cabinet.lastProcess("client")));
            const std::string message = m[2];
            std::smatch field;
            if (std::regex_search(message, field, std::regex(R"(fd=(\d+))")))
                fds.insert(field[1]);
            if (std::regex_search(message, field,
                                  std::regex(R"(^writex: fd=\d+ len=(\d+) 44415441)")))
                chunks.push_back(std::stoul(field[1]));
            if (message.find(" 53454e44") != std::string::npos)
                sendBytes += traceLineFileBytes(bare.c_str());
        }
        EXPECT_EQ(words, plain.output);
        EXPECT_EQ(fds, std::set<std::string>{c.fd});
        std::vector<size_t> expected;
        for (size_t left = big; left > 0; left -= std::min(left, c.chunk - 8))
            expected.push_back(std::min(left, c.chunk - 8) + 8);
        EXPECT_EQ(chunks, expected);
        EXPECT_EQ(sendBytes, small) << "the small file goes whole inside its SEND";
        size_t progressLines = 0;
        for (size_t at = 0;
             (at = plain.output.find("%] /sdcard/roms/Forms/", at)) != std::string::npos; at++)
            progressLines++;
        EXPECT_EQ(progressLines, c.progress ? expected.size() + 1 : 0);

        for (size_t piece : {size_t(7), size_t(4096)}) {
            const ReadOut read = readOut(traced.output, piece);
            EXPECT_EQ(read.words, plain.output) << "in pieces of " << piece;
            EXPECT_EQ(read.fileBytes, big + small) << "in pieces of " << piece;
            EXPECT_EQ(read.traceLines, traceLines) << "in pieces of " << piece;
        }
        cabinet.destroy();
    }
}

// ---- Push --sync, the cabinet's Android release and its shell tools ----------------------------

// A file's modification time in whole seconds since 1970, as adb and the cabinet's stat take it.
#ifdef _WIN32
const long long kUnixFrom1601 = 11644473600LL;

void setUnixTime(const fs::path &path, long long seconds) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.u8string();
    const unsigned long long ticks =
        static_cast<unsigned long long>(seconds + kUnixFrom1601) * 10000000ULL;
    FILETIME time = {static_cast<DWORD>(ticks & 0xffffffffu), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(SetFileTime(file, nullptr, &time, &time));
    CloseHandle(file);
}

long long unixTime(const fs::path &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    return static_cast<long long>(ticks / 10000000ULL) - kUnixFrom1601;
}
#else
void setUnixTime(const fs::path &path, long long seconds) {
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0},
                                {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

long long unixTime(const fs::path &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtime) : -1;
}
#endif

long long unixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Names that may hold letters beyond ASCII: written and read through wide paths on Windows.
void writeBytes(const fs::path &path, const std::string &bytes, long long seconds) {
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    setUnixTime(path, seconds);
}

std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The sync requests a traced push wrote, by their ids: STAT, SEND, DATA, QUIT.
std::vector<std::string> syncRequests(const std::string &output, size_t *statAnswers) {
    static const std::regex write(R"(writex: fd=\d+ len=\d+ ([0-9a-f]{8}))");
    static const std::regex answer(R"(readx: fd=\d+ wanted=16 got=16 53544154)");
    const std::pair<const char *, const char *> ids[] = {
        {"53544154", "STAT"}, {"53454e44", "SEND"}, {"44415441", "DATA"}, {"51554954", "QUIT"}};
    std::vector<std::string> requests;
    *statAnswers = 0;
    for (const std::string &line : traceLines(output, nullptr)) {
        std::smatch m;
        if (std::regex_search(line, answer))
            ++*statAnswers;
        if (!std::regex_search(line, m, write))
            continue;
        for (const auto &id : ids)
            if (m[1] == id.first)
                requests.push_back(id.second);
    }
    return requests;
}

// A folder pushed whole keeps each file's time; --sync then sends only the files whose size or
// time differ, writes nothing at all for the others, and says how many it passed over.
TEST_F(CabinetSim, PushSyncSendsOnlyWhatChanged) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    const fs::path roms = fs::path(cabinet.folder) / "sdcard" / "roms";
    fs::create_directories(roms);
    const fs::path local = fs::path(work) / "Sync";
    struct File {
        const char *name;
        std::string bytes;
        long long seconds;
    };
    std::vector<File> files = {{"keep.bin", "keep", 1500000001},
                               {"grows.bin", "grow", 1500000002},
                               {"touched.bin", "touch", 1500000003},
                               {"sub/deep.bin", "deep", 1500000004}};
    for (const File &f : files)
        writeBytes(local / f.name, f.bytes, f.seconds);
    auto expectOnTheCabinet = [&](const std::vector<File> &expected) {
        for (const File &f : expected) {
            SCOPED_TRACE(f.name);
            EXPECT_EQ(readBytes(roms / "Sync" / f.name), f.bytes);
            EXPECT_EQ(unixTime(roms / "Sync" / f.name), f.seconds);
        }
    };

    EXPECT_EQ(run("push Sync /sdcard/roms/").output,
              toolText("Sync/: 4 files pushed, 0 skipped. 1.4 MB/s (17 bytes in 0.132s)\n"));
    expectOnTheCabinet(files);
    EXPECT_EQ(run("push --sync Sync /sdcard/roms/").output,
              toolText("Sync/: 0 files pushed, 4 skipped.\n"));

    // The cabinet's keep.bin and touched.bin change behind adb's back, size and time kept: only
    // a copy sent again can undo that.
    writeBytes(roms / "Sync" / "keep.bin", "KEEP", 1500000001);
    writeBytes(roms / "Sync" / "touched.bin", "TOUCH", 1500000003);
    writeBytes(local / "grows.bin", "grown!", 1500000002); // the size alone differs
    setUnixTime(local / "touched.bin", 1500000103);        // the time alone differs
    writeBytes(local / "new.bin", "new", 1500000005);
    setEnvironment("ADB_TRACE", "rwx");
    const Answer sync = run("push --sync Sync /sdcard/roms/");
    setEnvironment("ADB_TRACE", nullptr);
    EXPECT_EQ(sync.code, 0);
    const std::string summary =
        toolText("Sync/: 3 files pushed, 2 skipped. 1.4 MB/s (14 bytes in 0.132s)\n");
    EXPECT_EQ(sync.output.substr(sync.output.size() - std::min(sync.output.size(), summary.size())),
              summary);
    expectOnTheCabinet({{"keep.bin", "KEEP", 1500000001},
                        {"grows.bin", "grown!", 1500000002},
                        {"touched.bin", "touch", 1500000103},
                        {"sub/deep.bin", "deep", 1500000004},
                        {"new.bin", "new", 1500000005}});
    // adb asks for the destination, then for every file before it reads an answer; a file it
    // passes over gets no SEND, DATA or DONE.
    size_t statAnswers = 0;
    EXPECT_EQ(syncRequests(sync.output, &statAnswers),
              (std::vector<std::string>{"STAT", "STAT", "STAT", "STAT", "STAT", "STAT", "SEND",
                                        "SEND", "SEND", "QUIT"}));
    EXPECT_EQ(statAnswers, 6u);

    // One file: adb goes by the time alone.
    writeBytes(local / "keep.bin", "kept longer", 1500000001);
    EXPECT_EQ(run("push --sync Sync/keep.bin /sdcard/roms/Sync/").output,
              toolText("Sync/keep.bin: 0 files pushed, 1 skipped.\n"));
    EXPECT_EQ(readBytes(roms / "Sync" / "keep.bin"), "KEEP");
    cabinet.destroy();
}

// The link drops in the second file: from Android 8.1 adbd removes what it had written of it; up
// to 8.0 the file stays, cut short and with the time of its last write. Either way the next
// push --sync sends it again whole, and the third, and passes over the first.
TEST_F(CabinetSim, AFileTheLinkCutShortStaysUpToAndroid8) {
    const std::vector<std::pair<const char *, bool>> releases = {
        {"7", true},    {"7.1", true}, {"8", true},     {"8.0", true},
        {"8.1", false}, {"9", false},  {nullptr, false}};
    const fs::path local = fs::path(work) / "Racing";
    for (const auto &f : kDiscs)
        setUnixTime(fs::path(work) / f.first, 1500000000);
    for (const auto &release : releases) {
        SCOPED_TRACE(release.first == nullptr ? "no release set" : release.first);
        const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun() + "-" +
                                                      (release.first ? release.first : "none"));
        pretendServerRuns(cabinet);
        cabinet.setLink("ready");
        cabinet.write("drop-after", "4000\n");
        if (release.first != nullptr)
            cabinet.write("android", std::string(release.first) + "\n");
        const long long before = unixNow();
        EXPECT_EQ(run("push Racing /sdcard/roms/").output,
                  toolText("adb: error: failed to copy 'Racing/sub/b.bin' to "
                           "'/sdcard/roms/Racing/sub/b.bin': couldn't read from device\n"
                           "[ 98%] /sdcard/roms/Racing/sub/b.bin: 100%\n"));
        const fs::path cut = fs::path(cabinet.folder) / "sdcard/roms/Racing/sub/b.bin";
        EXPECT_EQ(pathExists(cut.string()), release.second);
        if (release.second) {
            EXPECT_EQ(readBytes(cut), std::string(1000, 'b'));
            EXPECT_GE(unixTime(cut), before - 2);
        }

        cabinet.setLink("ready");
        EXPECT_EQ(run("push --sync Racing /sdcard/roms/").output,
                  toolText("Racing/: 2 files pushed, 1 skipped. 1.4 MB/s (5100 bytes in "
                           "0.132s)\n"));
        for (const auto &f : kDiscs) {
            const fs::path copy = fs::path(cabinet.folder) / "sdcard/roms" / f.first;
            EXPECT_EQ(readBytes(copy), f.second) << f.first;
            EXPECT_EQ(unixTime(copy), 1500000000) << f.first;
        }
        cabinet.destroy();
    }
}

// The shell's answers as toybox gives them, each on a cabinet holding one disc folder (with a
// space, quotes and a letter beyond ASCII in its name), an empty one, and the packages' bytes.
TEST_F(CabinetSim, ShellToolsAnswerAsToyboxDoes) {
    const std::string launcher =
        "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/com.arcade-qbVqw-KmdgSqSB0HPsNr7g==/base.apk";
    const std::string emulator =
        "/data/app/~~xSy7YPp-Dl1DeQIUB8XJMA==/com.zezuz.oneupvantormd17-1/base.apk";
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    const std::string disc = asLogged("Disc 'One' \xc3\xbc");
    const std::string findDisc =
        "\"find '/sdcard/roms/Disc '\\''One'\\'' \xc3\xbc' -type f -exec stat -c '%s %Y %n' {} +\"";
    const std::string df = "Filesystem 1K-blocks    Used Available Use% Mounted on\n";
    const Files installed = {
        {"packages/com.arcade", "data\n"},
        {"installed/com.arcade.apk", fox},
        {"packages/com.zezuz.oneupvantormd17", "data\n"},
        {"installed/com.zezuz.oneupvantormd17.apk", std::string(1000000, 'a')}};
    struct ShellCase {
        const char *name;
        Files state; // besides the discs
        std::string line;
        std::string output;
        int32_t code;
    };
    const ShellCase cases[] = {
        // Depth first, each folder's entries by name: the subfolder's file before z.bin.
        {"FindStatsEveryFile",
         {},
         findDisc,
         "5 1500000001 /sdcard/roms/" + disc + "/a.bin\n300 1500000002 /sdcard/roms/" + disc +
             "/sub/b.bin\n1 1500000003 /sdcard/roms/" + disc + "/z.bin\n",
         0},
        {"FindInAnEmptyFolder",
         {},
         "\"find '/sdcard/roms/Empty' -type f -exec stat -c '%s %Y %n' {} +\"",
         "",
         0},
        {"FindOfAMissingFolder",
         {},
         "\"find '/sdcard/roms/Gone Away' -type f -exec stat -c '%s %Y %n' {} +\"",
         "find: /sdcard/roms/Gone Away: No such file or directory\n",
         1},
        {"DfWithoutAStorageBudget",
         {},
         "df /sdcard",
         df + "/dev/fuse   25671908 4567800  21104108  18% /storage/emulated\n",
         0},
        {"DfShowsTheRoomLeft",
         {{"storage-room", "123456789\n"}},
         "df /sdcard",
         df + "/dev/fuse    4688363 4567800    120563  98% /storage/emulated\n",
         0},
        // Kilobytes rounded down: 1023 bytes are none.
        {"DfOfAFullStorage",
         {{"storage-room", "1023\n"}},
         "df /sdcard",
         df + "/dev/fuse    4567800 4567800         0 100% /storage/emulated\n",
         0},
        {"Sha1AndSizeOfTheInstalledLauncher", installed,
         "\"sha1sum '" + launcher + "' && stat -c %s '" + launcher + "'\"",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12  " + launcher + "\n43\n", 0},
        {"Md5OfTheInstalledEmulator", installed, "\"md5sum '" + emulator + "'\"",
         "7707d6ae4e027c70eea2a935c2296f21  " + emulator + "\n", 0},
        {"Sha256OnAndroid8",
         {installed[2], installed[3], {"android", "8\n"}},
         "\"sha256sum '" + emulator + "'\"",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0  " + emulator + "\n",
         0},
        {"Sha256WithoutAReleaseSet", installed, "\"sha256sum '" + launcher + "'\"",
         "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592  " + launcher + "\n", 0},
        {"NoSha256OnAndroid7",
         {installed[0], installed[1], {"android", "7\n"}},
         "\"sha256sum '" + launcher + "'\"",
         "/system/bin/sh: sha256sum: not found\n",
         127},
        // Restored: the update's file is gone, and stat does not run.
        {"Sha1OfAPackageNotInstalled",
         {{"packages/com.arcade", "system\n"}, {"installed/com.arcade.apk", fox}},
         "\"sha1sum '" + launcher + "' && stat -c %s '" + launcher + "'\"",
         "sha1sum: " + launcher + ": No such file or directory\n",
         1},
        {"SecondCommandFails", installed,
         "\"stat -c %s '" + launcher + "' && md5sum '/sdcard/roms/nothing.bin'\"",
         "43\nmd5sum: /sdcard/roms/nothing.bin: No such file or directory\n", 1},
        // Quoted, && is a word like any other.
        {"QuotedAndAndIsAWord",
         {},
         "\"sha1sum '&&'\"",
         "sha1sum: &&: No such file or directory\n",
         1},
        {"OtherCommandsAreNotFound", {}, "ls /sdcard", "/system/bin/sh: ls: not found\n", 127},
    };
    for (const ShellCase &c : cases) {
        SCOPED_TRACE(c.name);
        const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun() + "-" + c.name);
        pretendServerRuns(cabinet);
        cabinet.setLink("ready");
        const fs::path roms = fs::u8path(cabinet.folder) / "sdcard" / "roms";
        writeBytes(roms / fs::u8path(disc) / "a.bin", "hello", 1500000001);
        writeBytes(roms / fs::u8path(disc) / "sub" / "b.bin", std::string(300, 'b'), 1500000002);
        writeBytes(roms / fs::u8path(disc) / "z.bin", "z", 1500000003);
        fs::create_directories(roms / "Empty" / "inner");
        writeTree(cabinet.folder, c.state);
        const Answer answer = run("shell " + c.line);
        EXPECT_EQ(answer.output, toolText(c.output));
        EXPECT_EQ(answer.code, c.code);
        cabinet.destroy();
    }
}

// The cabinet's own copies of its packages hold bytes of their own, and stay in its system image
// when the carried packages are installed over them: the path pm then names hashes differently.
TEST_F(CabinetSim, TheCabinetsOwnPackagesAreNotTheCarriedOnes) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    ASSERT_TRUE(extractResource(launcherPackageResource, joinPath(work, "Launcher.apk").c_str()));
    ASSERT_TRUE(extractResource(emulatorPackageResource, joinPath(work, "Emulator.apk").c_str()));
    const std::regex hashAndSize(R"(([0-9a-f]{40})  (/\S+)\r?\n([0-9]+)\r?\n)");
    auto namedPath = [&](const std::string &package) {
        const std::string named = run("shell pm path " + package).output;
        return named.substr(8, named.find_first_of("\r\n") - 8);
    };
    // "HASH SIZE" of a file on the cabinet.
    auto hashAndSizeOf = [&](const std::string &path) {
        const Answer answer = run("shell \"sha1sum '" + path + "' && stat -c %s '" + path + "'\"");
        std::smatch m;
        EXPECT_TRUE(std::regex_match(answer.output, m, hashAndSize)) << answer.output;
        EXPECT_EQ(answer.code, 0);
        if (m.empty())
            return std::string();
        EXPECT_EQ(m[2].str(), path);
        return m[1].str() + " " + m[3].str();
    };
    for (const std::string &file : {std::string("Launcher.apk"), std::string("Emulator.apk")}) {
        SCOPED_TRACE(file);
        const std::string package =
            file == "Launcher.apk" ? "com.arcade" : "com.zezuz.oneupvantormd17";
        const std::string systemPath = namedPath(package);
        const std::string own = hashAndSizeOf(systemPath);
        EXPECT_EQ(run("install -r " + file).code, 0);
        const std::string installedPath = namedPath(package);
        EXPECT_NE(installedPath, systemPath);
        const std::string installed = hashAndSizeOf(installedPath);
        EXPECT_NE(installed.substr(0, 40), own.substr(0, 40));
        EXPECT_EQ(installed.substr(41), std::to_string(readFile(joinPath(work, file)).size()));
        EXPECT_EQ(hashAndSizeOf(systemPath), own);
    }
    cabinet.destroy();
}

#ifndef _WIN32
// At a slow pace the install reads the package a 64 KiB piece at a time: while the first piece
// waits for its time, the process has read that piece and not the rest of the 4 MB. (What else
// it reads, a sanitizer's runtime say, is small beside that.)
TEST_F(CabinetSim, PacedInstallReadsThePackageInPieces) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    pretendServerRuns(cabinet);
    cabinet.setLink("ready");
    cabinet.write("transfer-rate", "1000\n");
    writeFile(joinPath(work, "Launcher.apk"), std::string(4000000, 'L'));
    ChildProcess child;
    ASSERT_TRUE(start("install -r Launcher.apk", &child));
    const fs::path installed = fs::path(cabinet.folder) / "installed" / "com.arcade.apk";
    std::error_code ec;
    EXPECT_TRUE(waitUntil([&] { return fs::file_size(installed, ec) == 65536; }, 30000));
    const unsigned long pid = cabinet.lastProcess("client");
    const std::string io = readFile("/proc/" + std::to_string(pid) + "/io");
    const size_t at = io.find("rchar: ");
    ASSERT_NE(at, std::string::npos) << io;
    const unsigned long long read = std::stoull(io.substr(at + 7));
    EXPECT_GE(read, 65536u);
    EXPECT_LT(read, 1000000u);
    cabinet.destroy();
    EXPECT_NE(finishChild(&child, 30000, false), childStillRunning);
}
#endif

// ---- Who outlives the client's process group or job -------------------------------------------

// The client answers `devices` and leaves a holder of its output behind; the server it started
// stays up on its own. Returns the client's exit code.
#ifdef _WIN32
struct Job {
    HANDLE job = nullptr;
    bool start(const std::wstring &commandLine, const std::wstring &folder, bool breakawayOk) {
        job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
        ZeroMemory(&limits, sizeof limits);
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | (breakawayOk ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        HANDLE nothing =
            CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inheritable, OPEN_EXISTING, 0, nullptr);
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nothing;
        PROCESS_INFORMATION started;
        std::wstring line = commandLine;
        const BOOL ok = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE,
                                       CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(),
                                       &startup, &started);
        CloseHandle(nothing);
        if (!ok)
            return false;
        AssignProcessToJobObject(job, started.hProcess);
        ResumeThread(started.hThread);
        WaitForSingleObject(started.hProcess, 30000);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return true;
    }
    bool holds(unsigned long pid) const {
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
        BOOL member = FALSE;
        const bool in = process != nullptr && IsProcessInJob(process, job, &member) && member;
        if (process != nullptr)
            CloseHandle(process);
        return in;
    }
    void end() {
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
};

std::wstring wide(const std::string &s) { return fs::path(s).wstring(); }
#endif

TEST_F(CabinetSim, HolderEndsWithTheClientsGroupAndTheServerDoesNot) {
    const SimCabinet cabinet = SimCabinet::create(folderNameForThisRun());
    cabinet.setLink("ready");
    cabinet.write("server-lifetime-ms", "600000");
    cabinet.addFault("devices\t1\thold\t600000");
#ifdef _WIN32
    Job job;
    ASSERT_TRUE(job.start(L"\"" + wide(tool) + L"\" devices", wide(work), true));
#else
    // The client leads a process group of its own, as the program starts each tool run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> words = {tool, "devices"};
    char *argv[] = {&words[0][0], &words[1][0], nullptr};
    pid_t client = 0;
    ASSERT_EQ(posix_spawn(&client, tool.c_str(), &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    int status = 0;
    waitpid(client, &status, 0);
#endif
    ASSERT_TRUE(waitUntil(
        [&] { return cabinet.lastProcess("hold") != 0 && cabinet.lastProcess("server") != 0; },
        30000));
    const unsigned long clientPid = cabinet.lastProcess("client");
    const unsigned long server = cabinet.lastProcess("server");
    const unsigned long hold = cabinet.lastProcess("hold");
    EXPECT_TRUE(processAlive(hold));
    EXPECT_TRUE(processAlive(server));
#ifdef _WIN32
    // Both stay in the client's job, as adb's server does: ending a run spares the server by its
    // command line.
    EXPECT_TRUE(job.holds(hold));
    EXPECT_TRUE(job.holds(server));
    endJobButServer(job.job);
#else
    EXPECT_EQ(clientPid, static_cast<unsigned long>(client));
    EXPECT_EQ(getpgid(static_cast<pid_t>(hold)), client);
    EXPECT_EQ(getsid(static_cast<pid_t>(server)), static_cast<pid_t>(server));
    kill(-client, SIGKILL);
#endif
    EXPECT_TRUE(endsWithin(hold, 30000));
    EXPECT_TRUE(processAlive(server));
    EXPECT_NE(clientPid, 0u);
    cabinet.destroy();
    EXPECT_TRUE(endsWithin(server, 30000));
#ifdef _WIN32
    job.end();
#endif
}

#ifdef _WIN32
// The server starts inside the client's job as adb's does, whether or not the job would let it
// leave: its command line holds adb's words "fork-server server" and its own token, as read from
// the process, and the job's end ends it.
TEST_F(CabinetSim, ServerStartsInsideAJobThatKeepsIt) {
    for (bool breakawayOk : {false, true}) {
        SCOPED_TRACE(breakawayOk ? "a job that lets it leave" : "a job that keeps it");
        const SimCabinet cabinet =
            SimCabinet::create(folderNameForThisRun() + (breakawayOk ? "-free" : "-kept"));
        cabinet.setLink("ready");
        // Nothing but the job's end can end it during the test.
        cabinet.write("server-lifetime-ms", "600000");
        Job job;
        ASSERT_TRUE(job.start(L"\"" + wide(tool) + L"\" devices", wide(work), breakawayOk));
        ASSERT_TRUE(waitUntil([&] { return cabinet.lastProcess("server") != 0; }, 30000));
        const unsigned long server = cabinet.lastProcess("server");
        EXPECT_TRUE(processAlive(server));
        EXPECT_TRUE(job.holds(server));
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, server);
        std::wstring line;
        EXPECT_TRUE(process != nullptr && processCommandLine(process, &line));
        if (process != nullptr)
            CloseHandle(process);
        EXPECT_NE(line.find(L" -L tcp:5037 fork-server server --state "), std::wstring::npos);
        // The server file is rewritten in place by every client: read it until it is whole.
        std::string token;
        EXPECT_TRUE(waitUntil(
            [&] {
                std::istringstream serverFile(cabinet.read("server")); // EXPIRY TOKEN PID
                std::string expiry;
                token.clear();
                serverFile >> expiry >> token;
                return !token.empty() &&
                       line.find(L" --token \"" + wide(token) + L"\"") != std::wstring::npos;
            },
            5000))
            << "the server file names token " << token;
        job.end();
        EXPECT_TRUE(endsWithin(server, 30000));
        cabinet.destroy();
    }
}
#endif

} // namespace
