// The carried tool's files taken away as an antivirus (or another program) takes them: removed,
// emptied, held open without sharing (Windows) or made unreadable or not runnable (Linux), with
// the real files in the real work folder and the real tool runs.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "app/startup.h"
#include "audio/music_player.h"
#include "cabinet/operations.h"
#include "cabinet/status_poller.h"
#include "payload/carried_files.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/program_window.h"
#include "tests/support/test_environment.h"

namespace {

enum class Way { Removed, Emptied, Held, Unreadable, NotRunnable };

const char *wayName(Way way) {
    switch (way) {
    case Way::Removed:
        return "removed";
    case Way::Emptied:
        return "emptied";
    case Way::Held:
        return "held without sharing";
    case Way::Unreadable:
        return "unreadable";
    case Way::NotRunnable:
        return "not runnable";
    }
    return "";
}

// The ways this system lets a test take a file away: the check reads the file, a run starts it.
std::vector<Way> waysHere(bool forTheCheck) {
    std::vector<Way> ways = {Way::Removed, Way::Emptied};
#ifdef _WIN32
    (void)forTheCheck;
    ways.push_back(Way::Held);
#else
    ways.push_back(forTheCheck ? Way::Unreadable : Way::NotRunnable);
#endif
    return ways;
}

// A file taken away, and what gives it back.
struct TakenFile {
    std::string path;
    uint16_t resource;
    Way way;
#ifdef _WIN32
    HANDLE held = INVALID_HANDLE_VALUE;
#endif
};

// On Windows a program's file cannot be removed or emptied while it runs, and the simulator's
// server runs from the tool's file: it is ended first (as an antivirus ends what it removes).
bool rewrite(const std::string &path, const std::string *bytes) {
    for (int i = 0; i < 250; i++) {
        if (bytes == nullptr ? deleteFile(path.c_str()) || !pathExists(path)
                             : (writeFile(path, *bytes), readFile(path) == *bytes))
            return true;
        char output[1024];
        runAdb("kill-server", output, sizeof output, 30000);
        sleepMilliseconds(20);
    }
    return false;
}

bool takeAway(TakenFile *file) {
    switch (file->way) {
    case Way::Removed:
        return rewrite(file->path, nullptr);
    case Way::Emptied: {
        const std::string empty;
        return rewrite(file->path, &empty);
    }
    case Way::Held:
#ifdef _WIN32
        for (int i = 0; i < 250 && file->held == INVALID_HANDLE_VALUE; i++) {
            file->held = CreateFileA(file->path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file->held == INVALID_HANDLE_VALUE) {
                char output[1024];
                runAdb("kill-server", output, sizeof output, 30000);
                sleepMilliseconds(20);
            }
        }
        return file->held != INVALID_HANDLE_VALUE;
#else
        return false;
#endif
    case Way::Unreadable:
        return takeAwayFolder(file->path); // the same for a file: no rights, not even root's
    case Way::NotRunnable:
#ifdef _WIN32
        return false;
#else
        return chmod(file->path.c_str(), 0600) == 0;
#endif
    }
    return false;
}

void giveBack(TakenFile *file) {
#ifdef _WIN32
    if (file->held != INVALID_HANDLE_VALUE)
        CloseHandle(file->held);
    file->held = INVALID_HANDLE_VALUE;
#else
    if (file->way == Way::Unreadable)
        giveFolderBack(file->path);
    chmod(file->path.c_str(), 0700);
#endif
    if (file->way != Way::Held && file->way != Way::Unreadable && file->way != Way::NotRunnable) {
        EXPECT_TRUE(extractResource(file->resource, file->path.c_str()));
    }
}

std::string toolPath(const std::string &workDir, int index) {
    return joinPath(workDir, platformToolFiles[index].fileName);
}

class CarriedFiles : public CabinetTest {};

TEST_F(CarriedFiles, CheckFindsEveryWayAFileIsTakenAway) {
    ASSERT_TRUE(prepareAdb());
    EXPECT_TRUE(carriedToolFilesIntact());
    for (int i = 0; i < platformToolFileCount; i++) {
        for (Way way : waysHere(true)) {
            SCOPED_TRACE(std::string(platformToolFiles[i].fileName) + " " + wayName(way));
            TakenFile file{toolPath(workDir(), i), platformToolFiles[i].resourceId, way};
            ASSERT_TRUE(takeAway(&file));
            EXPECT_FALSE(carriedToolFilesIntact());
            EXPECT_TRUE(runRefusedByToolFiles(-1));
            giveBack(&file);
            EXPECT_TRUE(carriedToolFilesIntact());
            EXPECT_FALSE(runRefusedByToolFiles(-1)) << "a run that failed for another reason";
        }
    }
}

#ifndef _WIN32
// A tool file the system lets us write but not read back, as when an antivirus blocks it the
// moment it is written: the unpacking says so, rather than a tool that never runs.
TEST_F(CarriedFiles, UnpackingThatCannotReadItsFileBackSaysSo) {
    const std::string folder = joinPath(temporary, workFolderName(VirtualClock::now.load()));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string tool = joinPath(folder, platformToolFiles[0].fileName);
    writeFile(tool, "");
    ASSERT_TRUE(takeAwayFolder(tool));
    ASSERT_EQ(chmod(tool.c_str(), 0200), 0); // its owner may write it, nobody may read it
    EXPECT_FALSE(prepareAdb());
    EXPECT_EQ(workDir(), folder);
    EXPECT_EQ(readFile(tool), "") << "unreadable to the test as well";
    EXPECT_FALSE(appState.adbReady.load());
    EXPECT_EQ(unpackFailureText(nullptr), filesRefusedText);
    giveFolderBack(tool);
}
#endif

// The poller, a pass at a time: the tool taken away between two passes is told at the next, and
// the text goes at the first pass after it is back.
TEST_F(CarriedFiles, PollerTellsOfAToolTakenAway) {
    cabinet.setLink("none");
    SteppedClock::install();
    void *poller = startThread(statusPoller, nullptr);
    ASSERT_NE(poller, nullptr);
    SteppedPasses passes;
    ASSERT_TRUE(passes.next());
    EXPECT_EQ(statusText(), initialStatusText);
    for (Way way : waysHere(false)) {
        SCOPED_TRACE(wayName(way));
        TakenFile file{toolPath(workDir(), 0), platformToolFiles[0].resourceId, way};
        ASSERT_TRUE(takeAway(&file));
        const uint32_t refusals = toolFileRefusalsSeen();
        ASSERT_TRUE(passes.next());
        EXPECT_EQ(statusText(), filesRefusedText);
        EXPECT_GT(toolFileRefusalsSeen(), refusals) << "the tool could not be started";
        giveBack(&file);
        ASSERT_TRUE(passes.next());
        EXPECT_EQ(statusText(), initialStatusText);
    }
    appState.pollerRunning = false;
    SteppedClock::uninstall();
    EXPECT_TRUE(waitForThread(poller, 30000));
}

class CarriedFilesOperation : public OperationTest {};

// A file taken away after the unpacking: the operation says so before it runs anything.
TEST_F(CarriedFilesOperation, StopsBeforeRunningAnything) {
    for (const bool install : {true, false}) {
        SCOPED_TRACE(install ? "install" : "restore");
        ASSERT_TRUE(install ? preparePackages() : prepareAdb());
        const int last = platformToolFileCount - 1;
        TakenFile file{toolPath(workDir(), last), platformToolFiles[last].resourceId, Way::Removed};
        ASSERT_TRUE(takeAway(&file));
        const size_t before = commands().size();
        clearRecording();
        ASSERT_TRUE(beginOperation());
        (install ? installWorker : restoreWorker)(nullptr);
        EXPECT_EQ(appState.operationStage.load(), Failed);
        EXPECT_EQ(statusText(), filesRefusedText);
        EXPECT_EQ(commands().size(), before) << "nothing ran";
        giveBack(&file);
    }
}

// A step whose tool did not run because a file was taken away says why on its cause line.
TEST_F(CarriedFilesOperation, FailedStepTellsOfTheFiles) {
    ASSERT_TRUE(prepareAdb());
    failOperationFrom("Emulator install failed.\n", "", -1);
    EXPECT_EQ(recorded().causes.back(), "") << "nothing known";
    TakenFile file{toolPath(workDir(), 0), platformToolFiles[0].resourceId, Way::Emptied};
    ASSERT_TRUE(takeAway(&file));
    failOperationFrom("Emulator install failed.\n", "", -1);
    EXPECT_EQ(recorded().causes.back(), filesRefusedCause);
    giveBack(&file);
}

#ifdef _WIN32
// The visible top-level windows of other processes: a system error box of a child would be one.
std::vector<HWND> otherProcessesWindows() {
    std::vector<HWND> windows;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (IsWindowVisible(window) && process != GetCurrentProcessId())
                reinterpret_cast<std::vector<HWND> *>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string folderOfThisProgram() {
    char path[MAX_PATH];
    executablePath(path, sizeof path);
    std::string folder = path;
    return folder.substr(0, folder.rfind('\\'));
}

// A tool whose library is gone, emptied or held ends at once with the loader's status, which is
// told as the files taken away; and no box of the system's own appears for it.
TEST_F(CarriedFiles, ToolWhoseLibraryIsTakenEndsWithoutABox) {
    const std::string built = joinPath(folderOfThisProgram(), "needs_library");
    const std::string folder = scratchFolder("needs-library");
    const std::string library = joinPath(folder, "NeededLibrary.dll");
    writeFile(joinPath(folder, "NeedsLibrary.exe"), readFile(joinPath(built, "NeedsLibrary.exe")));
    setWorkDir(folder.c_str());
    const std::vector<HWND> windowsBefore = otherProcessesWindows();
    char output[1024];
    // The child was started with the system's boxes kept away: Windows hands the error mode on
    // to a child; Wine hands on none, and shows no such box either.
    writeFile(library, readFile(joinPath(built, "NeededLibrary.dll")));
    const int32_t mode = runTool("NeedsLibrary.exe", "error-mode", output, sizeof output, 30000);
    if (!underWine()) {
        EXPECT_EQ(mode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
                  SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)
            << mode;
    }
    for (const Way way : {Way::Removed, Way::Emptied, Way::Held}) {
        SCOPED_TRACE(wayName(way));
        writeFile(library, readFile(joinPath(built, "NeededLibrary.dll")));
        ASSERT_EQ(runTool("NeedsLibrary.exe", "", output, sizeof output, 30000), 7);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (way == Way::Removed)
            ASSERT_TRUE(deleteFile(library.c_str()));
        else if (way == Way::Emptied)
            writeFile(library, "");
        else
            held = CreateFileA(library.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        const uint32_t refusals = toolFileRefusalsSeen();
        const uint64_t start = wallMilliseconds();
        const int32_t result = runTool("NeedsLibrary.exe", "", output, sizeof output, 30000);
        printf("  library %s: the tool ended with 0x%08x after %llu ms\n", wayName(way),
               static_cast<unsigned>(result),
               static_cast<unsigned long long>(wallMilliseconds() - start));
        EXPECT_TRUE(exitMeansLibraryRefused(result)) << result;
        EXPECT_EQ(toolFileRefusalsSeen(), refusals + 1);
        EXPECT_LT(wallMilliseconds() - start, 10000u) << "nothing waits for a box";
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(otherProcessesWindows(), windowsBefore);
    }
    setWorkDir("");
}
#endif

// The whole program with its window: the tool taken away while the window runs is told within
// seconds, and (Windows) no window of another process appears for it.
class CarriedFilesWindow : public WholeProgramTest {};

bool waitForText(const std::string &text, uint64_t ms) {
    const uint64_t start = wallMilliseconds();
    while (wallMilliseconds() - start < ms) {
        if (statusText() == text)
            return true;
        sleepMilliseconds(20);
    }
    return false;
}

const char readyText[] = "Cabinet detected.\nPress INSTALL to begin.";

// What the owner (and the antivirus) do while the window runs.
void takeTheToolAwayWhileTheWindowRuns(SimCabinet &cabinet) {
    ASSERT_TRUE(waitForText(readyText, 60000)) << "the cabinet was never shown: " << statusText();
#ifdef _WIN32
    const std::vector<HWND> windowsBefore = otherProcessesWindows();
#endif
    char work[pathSize];
    copyWorkDir(work, sizeof work);
    for (Way way : waysHere(false)) {
        SCOPED_TRACE(wayName(way));
        TakenFile file{toolPath(work, 0), platformToolFiles[0].resourceId, way};
        cabinet.setLink("none"); // unplugged, and then the antivirus acts
        ASSERT_TRUE(waitForText(initialStatusText, 10000));
        ASSERT_TRUE(takeAway(&file));
        const uint64_t start = wallMilliseconds();
        EXPECT_TRUE(waitForText(filesRefusedText, 10000)) << statusText();
        printf("  tool %s: told after %llu ms\n", wayName(way),
               static_cast<unsigned long long>(wallMilliseconds() - start));
#ifdef _WIN32
        EXPECT_EQ(otherProcessesWindows(), windowsBefore);
#endif
        giveBack(&file);
        cabinet.setLink("ready");
        EXPECT_TRUE(waitForText(readyText, 10000)) << statusText();
    }
}

TEST_F(CarriedFilesWindow, ToolTakenAwayIsToldWhileTheWindowRuns) {
    std::thread user([&] {
        takeTheToolAwayWhileTheWindowRuns(cabinet);
        sendUserAction(UserAction::CloseMessage);
    });
    EXPECT_EQ(runProgram(), 0);
    user.join();
    EXPECT_TRUE(recorded().boxes.empty());
}

} // namespace
