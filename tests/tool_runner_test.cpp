#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "adb/server_lines.h"
#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/cabinet_sim_state.h"
#include "tests/support/test_environment.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const char *toolName() { return platformToolFiles[0].fileName; }

const std::string daemonLines =
    toolText("* daemon not running; starting now at tcp:5037\n* daemon started successfully\n");

// The simulator as the tool, in a work folder whose path holds spaces, with a fresh cabinet.
class ToolRunner : public ::testing::Test {
  protected:
    std::string work;
    SimCabinet cabinet;
    void SetUp() override {
        resetAppState();
        // A folder of the test's own: a server left by an earlier test may still be running from
        // its tool, which Windows does not let anybody replace.
        const std::string name = folderNameForThisRun();
        work = scratchFolder("runner work folder " + name);
        setWorkDir(work.c_str());
        ASSERT_TRUE(extractResource(101, joinPath(work, toolName()).c_str()));
        appState.adbReady = true;
        cabinet = SimCabinet::create(name);
        // A server that runs already, so that outputs hold only the command's own answer.
        char output[1024];
        runAdb("start-server", output, sizeof output, 30000);
    }
    void TearDown() override {
        cabinet.destroy();
        resetAppState();
        removeTree(work);
    }
    std::string run(const char *arguments, int32_t *result, int32_t size = 8192,
                    uint32_t limit = 30000) {
        std::string buffer(static_cast<size_t>(size), '\x7f');
        *result = runAdb(arguments, &buffer[0], size, limit);
        return std::string(buffer.c_str());
    }
};

TEST_F(ToolRunner, AnswerArrivesWithExitCodeAndTheWorkFolderAsCurrentFolder) {
    cabinet.setLink("ready");
    int32_t result = -5;
    EXPECT_EQ(run("devices", &result),
              toolText("List of devices attached\nR58M12ABCDE\tdevice\n\n"));
    EXPECT_EQ(result, 0);
    const std::vector<SimInvocation> log = cabinet.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].arguments, std::vector<std::string>{"devices"});
    EXPECT_EQ(log[1].folder, work);
}

TEST_F(ToolRunner, AdbErrorIsANonNegativeResultWithItsText) {
    cabinet.setLink("none");
    int32_t result = -5;
    EXPECT_EQ(run("shell pm path com.arcade", &result),
              toolText("error: no devices/emulators found\n"));
    EXPECT_EQ(result, 1);
}

TEST_F(ToolRunner, OutputOfExactlySizeMinusOneBytesFillsTheBuffer) {
    const std::string answer(1023, 'k');
    cabinet.addFault("devices\t*\tanswer\t0\t" + answer);
    char output[1024];
    memset(output, 'z', sizeof output);
    EXPECT_EQ(runAdb("devices", output, sizeof output, 30000), 0);
    EXPECT_EQ(output[1023], '\0');
    EXPECT_EQ(std::string(output), answer);
}

TEST_F(ToolRunner, LongerOutputIsCutAndTheChildStillEnds) {
    cabinet.addFault("devices\t*\tanswer\t3\t" + std::string(5000, 'k'));
    char output[1024];
    const int32_t result = runAdb("devices", output, sizeof output, 30000);
    EXPECT_EQ(strlen(output), 1023u);
    // The child may end by itself or on the closed pipe; it must not be reported as running.
    EXPECT_NE(result, 259);
}

TEST_F(ToolRunner, NoOutputLeavesAnEmptyBuffer) {
    cabinet.setLink("ready");
    int32_t result = -5;
    EXPECT_EQ(run("shell am force-stop com.arcade", &result), "");
    EXPECT_EQ(result, 0);
}

TEST_F(ToolRunner, ChildThatNeverEndsGives259AboutTheLimit) {
    cabinet.addFault("devices\t*\thang\t60000");
    const uint64_t start = wallMilliseconds();
    int32_t result = 0;
    EXPECT_EQ(run("devices", &result, 4096, 700), "");
    const uint64_t took = wallMilliseconds() - start;
    EXPECT_EQ(result, 259);
    EXPECT_GE(took, 650u);
    EXPECT_LT(took, 10000u) << "the read must be bounded by the limit too";
}

TEST_F(ToolRunner, GrandchildHoldingThePipeDoesNotHoldTheCaller) {
    cabinet.setLink("ready");
    cabinet.addFault("devices\t*\thold\t60000");
    const uint64_t start = wallMilliseconds();
    int32_t result = -5;
    EXPECT_EQ(run("devices", &result, 4096, 700),
              toolText("List of devices attached\nR58M12ABCDE\tdevice\n\n"));
    EXPECT_LT(wallMilliseconds() - start, 10000u);
    EXPECT_EQ(result, 0) << "the child itself has ended";
}

// A run past its limit ends: the child that hangs, or what a child that has ended left behind
// holding its output, is gone when the call returns. adb's server stays, even when that run
// started it and it sits in the run's job (Windows) or began in its group (Linux): the next run
// finds it answering, and starts none.
TEST_F(ToolRunner, RunPastItsLimitEndsWhatItStartedButTheServer) {
    cabinet.write("server-lifetime-ms", "600000\n");
    struct LimitCase {
        const char *link;
        const char *fault; // null: none
        const char *arguments;
        bool startsServer; // the run past its limit is the one that starts the server
        const char *role;  // the process that must not outlive the run
        int32_t result;
        uint32_t limitMs; // time enough for the server and the holder to start, even under Wine
    };
    const LimitCase cases[] = {
        // The server was started by an earlier run.
        {"ready", "devices\t1\thang\t60000", "devices", false, "client", 259, 1500},
        // adb waits for a device for ever, having started the server.
        {"none", nullptr, "uninstall com.arcade", true, "client", 259, 3000},
        // The client answers, having started the server, and leaves a holder of its output.
        {"ready", "devices\t1\thold\t60000", "devices", true, "hold", 0, 6000},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        char output[4096];
        runAdb(c.startsServer ? "kill-server" : "start-server", output, sizeof output, 30000);
        // A server says it started once it runs, which may come after its client has ended.
        for (int i = 0; i < 500 && cabinet.lastProcess("server") == 0; i++)
            sleepMilliseconds(20);
        const unsigned long before = cabinet.lastProcess("server");
        cabinet.setLink(c.link);
        cabinet.write("faults", c.fault ? std::string(c.fault) + "\n" : std::string());
        int32_t result = -5;
        run(c.arguments, &result, 4096, c.limitMs);
        EXPECT_EQ(result, c.result);
        const unsigned long pid = cabinet.lastProcess(c.role);
        ASSERT_NE(pid, 0u);
        // The signal or the job's end may take a moment to land on a grandchild.
        for (int i = 0; i < 250 && processAlive(pid); i++)
            sleepMilliseconds(20);
        EXPECT_FALSE(processAlive(pid));
        for (int i = 0; i < 500 && c.startsServer && cabinet.lastProcess("server") == before; i++)
            sleepMilliseconds(20);
        const unsigned long server = cabinet.lastProcess("server");
        ASSERT_NE(server, 0u);
        EXPECT_EQ(server != before, c.startsServer);
        EXPECT_TRUE(processAlive(server));
        cabinet.setLink("ready");
        EXPECT_EQ(run("devices", &result),
                  toolText("List of devices attached\nR58M12ABCDE\tdevice\n\n"))
            << "the server answers as it did";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(cabinet.lastProcess("server"), server);
    }
}

// The percentage a progress line shows.
int percentOf(const std::string &line) {
    const size_t sign = line.find('%');
    const size_t start = line.rfind(' ', sign) + 1;
    return sign == std::string::npos ? -1 : std::stoi(line.substr(start, sign - start));
}

std::vector<std::string> progressLines;
void recordProgressLine(const char *text) { progressLines.push_back(text); }

// A measured push: adb's trace is read out of its answer, which comes out as the same run without
// the trace gives it, and the progress line follows the folder's bytes as they go, paced here at
// 1 MB/s, never reaching 100% by itself.
TEST_F(ToolRunner, MeasuredPushKeepsAdbsWordsAndFollowsTheBytes) {
    cabinet.setLink("ready");
    fs::create_directories(fs::path(cabinet.folder) / "sdcard" / "roms");
    const std::string folder = joinPath(work, "Racing");
    fs::create_directories(fs::path(folder) / "sub");
    writeFile(joinPath(folder, "track.bin"), std::string(2000000, 't'));
    writeFile(joinPath(joinPath(folder, "sub"), "save.sav"), std::string(2048, 's'));
    const uint64_t bytes = 2002048;
    const std::string command = "push \"" + folder + "\" /sdcard/roms/";
    int32_t result = -5;
    const std::string plain = run(command.c_str(), &result);
    ASSERT_EQ(result, 0) << plain;

    cabinet.write("transfer-rate", "1000000\n");
    progressLines.clear();
    observeState({nullptr, nullptr, recordProgressLine, nullptr});
    TransferProgress progress;
    beginTransfer(&progress, bytes);
    char output[4096];
    result =
        runAdbMeasured(nullptr, command.c_str(), output, sizeof output, 60000, &progress, bytes);
    observeState({nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(output), plain) << "the trace never reaches the answer";
    ASSERT_GE(progressLines.size(), 3u) << "two seconds of bytes, a line every half second";
    EXPECT_EQ(progressLines.front(), "");
    EXPECT_LT(percentOf(progressLines[1]), 99) << progressLines[1];
    for (size_t i = 2; i < progressLines.size(); i++)
        EXPECT_LE(percentOf(progressLines[i - 1]), percentOf(progressLines[i]))
            << "the figure only grows";
    // The trace counted every byte, and no more; only the run's end may say it all arrived.
    EXPECT_EQ(progress.runMeasured, bytes);
    EXPECT_EQ(progress.sent, bytes - 1);
}

// Every build's trace is read out of a measured push, with a progress line a chunk mixed in on
// standard error (as current builds print them) and far more of adb's words than the buffer
// holds: the measure counts the folder's bytes exactly, and the buffer holds the start of what a
// run without trace prints. Paced, the words come a chunk at a time long after the buffer is
// full: they are read on all the same, so that adb never writes into a pipe nobody reads.
TEST_F(ToolRunner, MeasuredPushCountsEveryBuildsTraceThroughAFloodOfProgressLines) {
    cabinet.setLink("ready");
    cabinet.write("progress-lines", "1\n");
    fs::create_directories(fs::path(cabinet.folder) / "sdcard" / "roms");
    const std::string folder = joinPath(work, "Flood");
    fs::create_directories(fs::path(folder) / "sub");
    writeFile(joinPath(folder, "disc.bin"), std::string(6000000, 'd'));
    writeFile(joinPath(joinPath(folder, "sub"), "save.sav"), std::string(4096, 's'));
    const uint64_t bytes = 6004096;
    const std::string command = "push \"" + folder + "\" /sdcard/roms/";
    for (const char *form : {"linux", "windows", "current", "current paced"}) {
        SCOPED_TRACE(form);
        const bool paced = strstr(form, "paced") != nullptr;
        cabinet.write("transfer-rate", paced ? "6000000\n" : "0\n");
        cabinet.write("trace-form",
                      std::string(form).substr(0, std::string(form).find(' ')) + "\n");
        char output[512];
        int32_t result = -5;
        const std::string plain = run(command.c_str(), &result, 65536);
        ASSERT_EQ(result, 0) << plain;
        ASSERT_GT(plain.size(), 4 * sizeof output) << "a line a chunk";
        TransferProgress progress;
        beginTransfer(&progress, bytes);
        result = runAdbMeasured(nullptr, command.c_str(), output, sizeof output, 60000, &progress,
                                bytes);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::string(output), plain.substr(0, sizeof output - 1));
        EXPECT_EQ(progress.runMeasured, bytes);
    }
}

bool followOnce(const char *, size_t, void *) { return false; }

// Every kind of run, and the server the first of them starts, has ADB_MDNS=0, whatever the
// user's own environment says: adb's server then never listens for network devices.
TEST_F(ToolRunner, EveryRunAndTheServerItStartsHaveMdnsOff) {
    setEnvironment("ADB_MDNS", "1");
    cabinet.setLink("ready");
    char output[4096];
    runAdb("kill-server", output, sizeof output, 30000);
    cabinet.write("mdns", "");
    runAdb("devices", output, sizeof output, 30000); // starts the server
    runAdbOn("R58M12ABCDE", "shell am force-stop com.arcade", output, sizeof output, 30000);
    runTool(toolName(), "devices", output, sizeof output, 30000);
    const std::string folder = joinPath(work, "Racing");
    fs::create_directories(folder);
    writeFile(joinPath(folder, "track.bin"), std::string(1000, 't'));
    const std::string push = "push \"" + folder + "\" /sdcard/roms/";
    TransferProgress progress;
    beginTransfer(&progress, 1000);
    runAdbMeasured(nullptr, push.c_str(), output, sizeof output, 30000, &progress, 1000);
    runAdbFollowing("track-devices", followOnce, nullptr, 30000);
    setEnvironment("ADB_MDNS", nullptr);

    // A server says it started once it runs, which may come after its client has ended.
    for (int i = 0; i < 500 && cabinet.lastProcess("server") == 0; i++)
        sleepMilliseconds(20);
    const std::vector<std::pair<std::string, std::string>> settings = cabinet.mdnsSettings();
    int clients = 0;
    int servers = 0;
    for (const auto &setting : settings) {
        EXPECT_EQ(setting.second, "0") << setting.first;
        clients += setting.first == "client";
        servers += setting.first == "server";
    }
    EXPECT_EQ(clients, 5);
    EXPECT_EQ(servers, 1);
}

TEST_F(ToolRunner, ToolThatCannotStartGivesMinusOneAndAnEmptyOutput) {
    char output[64] = "Success left from an earlier call";
    EXPECT_EQ(runTool("no-such-tool.exe", "devices", output, sizeof output, 5000), -1);
    EXPECT_STREQ(output, "");
    // The work folder gone altogether.
    setWorkDir(joinPath(work, "gone").c_str());
    strcpy(output, "Success");
    EXPECT_EQ(runAdb("devices", output, sizeof output, 5000), -1);
    EXPECT_STREQ(output, "");
}

// Without a work folder (before it is made, or once the close handling has emptied it) a tool's
// path would be its bare name at the root of the current drive. Here that path names the real
// tool, so that a start would show in the cabinet's log.
TEST_F(ToolRunner, WithoutAWorkFolderNothingStarts) {
    const size_t root = work.find(platformPathSeparator); // "/" on Linux, "C:\" on Windows
    ASSERT_NE(root, std::string::npos);
    const std::string fromRoot = joinPath(work.substr(root + 1), toolName());
    const size_t before = cabinet.log().size();
    setWorkDir("");
#ifdef _WIN32
    char current[MAX_PATH];
    GetCurrentDirectoryA(sizeof current, current);
    SetCurrentDirectoryA(work.c_str()); // the tool's drive is the current one
#endif
    char output[64] = "Success left from an earlier call";
    const int32_t byPath = runTool(fromRoot.c_str(), "devices", output, sizeof output, 5000);
    const std::string afterPath = output;
    strcpy(output, "Success");
    const int32_t byName = runAdb("devices", output, sizeof output, 5000);
#ifdef _WIN32
    SetCurrentDirectoryA(current);
#endif
    EXPECT_EQ(byPath, -1);
    EXPECT_EQ(afterPath, "");
    EXPECT_EQ(byName, -1);
    EXPECT_STREQ(output, "");
    EXPECT_EQ(cabinet.log().size(), before) << "a tool was started without a work folder";
}

// Names in any language reach the tool byte for byte, both in its current folder and in its
// arguments: on Windows the program works in the UTF-8 code page, which its manifest asks for.
TEST_F(ToolRunner, NamesInAnyLanguageArriveIntact) {
#ifdef _WIN32
    if (GetACP() != CP_UTF8)
        GTEST_SKIP() << "the system gives this program the code page " << GetACP() << ", not UTF-8";
#endif
    const std::string folder = joinPath(work, "Φάκελος 日本語 🎮");
    ASSERT_TRUE(createPrivateFolder(folder.c_str()));
    ASSERT_TRUE(extractResource(101, joinPath(folder, toolName()).c_str()));
    setWorkDir(folder.c_str());
    int32_t result = -5;
    run("push \"Αθήνα και Σπάρτη\" \"日本のゲーム\" \"🎮 Arcade ✨\"", &result);
    EXPECT_GE(result, 0) << "the tool ran";
    const std::vector<SimInvocation> log = cabinet.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].folder, folder);
    EXPECT_EQ(log[1].arguments,
              (std::vector<std::string>{"push", "Αθήνα και Σπάρτη", "日本のゲーム", "🎮 Arcade ✨"}));
}

TEST_F(ToolRunner, AbsentArgumentTextRunsTheToolWithNoArguments) {
    char output[1024];
    EXPECT_EQ(runTool(toolName(), nullptr, output, sizeof output, 30000), 1);
    const std::vector<SimInvocation> log = cabinet.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[1].arguments.empty());
}

TEST_F(ToolRunner, ChildGetsNoStandardInput) {
    int32_t result = -5;
    EXPECT_EQ(run("read-stdin", &result, 1024, 10000), toolText("stdin: 0 bytes\n"));
    EXPECT_EQ(result, 0);
}

TEST_F(ToolRunner, QuotedArgumentsArriveWhole) {
    cabinet.setLink("ready");
    int32_t result = -5;
    run("push \"C:\\games\\A Disc\" /sdcard/roms/", &result);
    const std::vector<SimInvocation> log = cabinet.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].arguments,
              (std::vector<std::string>{"push", "C:\\games\\A Disc", "/sdcard/roms/"}));
}

TEST_F(ToolRunner, WithoutTheToolNothingStarts) {
    appState.adbReady = false;
    char output[64] = "Success";
    EXPECT_EQ(runAdb("devices", output, sizeof output, 5000), -1);
    EXPECT_STREQ(output, "");
    EXPECT_EQ(runAdb("devices", output, 0, 5000), -1);
    EXPECT_EQ(cabinet.log().size(), 1u);
}

TEST_F(ToolRunner, FirstCommandStartsTheServerAndLaterOnesDoNot) {
    runAdb("kill-server", nullptr, 0, 0);
    char output[1024];
    runAdb("kill-server", output, sizeof output, 30000);
    cabinet.setLink("none");
    int32_t result = -5;
    // Each server start is counted, so that a step can tell that the server was gone under it.
    const uint32_t startsBefore = serverStartsSeen();
    EXPECT_EQ(run("devices", &result), daemonLines + toolText("List of devices attached\n\n"));
    EXPECT_EQ(serverStartsSeen(), startsBefore + 1);
    EXPECT_EQ(run("devices", &result), toolText("List of devices attached\n\n"));
    EXPECT_EQ(serverStartsSeen(), startsBefore + 1);
}

// A server started by one call inherits whatever handles are inheritable at that moment and
// outlives it. Another call's pipe must never be among them, or that call waits for the server.
TEST_F(ToolRunner, ConcurrentCallsDoNotHoldEachOtherUp) {
    cabinet.setLink("ready");
    cabinet.write("server-lifetime-ms", "20000\n");
    cabinet.addFault("devices\t*\tdelay\t300");
    std::atomic<uint64_t> slowest{0};
    auto timed = [&](const char *arguments, uint32_t limit) {
        char output[4096];
        const uint64_t start = wallMilliseconds();
        runAdb(arguments, output, sizeof output, limit);
        const uint64_t took = wallMilliseconds() - start;
        uint64_t seen = slowest.load();
        while (took > seen && !slowest.compare_exchange_weak(seen, took)) {
        }
    };
    for (int round = 0; round < 3; round++) {
        std::thread starter([&] {
            for (int i = 0; i < 3; i++) {
                timed("kill-server", 8000);
                timed("start-server", 8000);
            }
        });
        for (int i = 0; i < 3; i++)
            timed("devices", 8000);
        starter.join();
    }
    EXPECT_LT(slowest.load(), 5000u) << "a call waited for another call's server";
}

} // namespace
