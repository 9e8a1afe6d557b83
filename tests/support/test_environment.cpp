/*
 * Backs the shared test helpers. Every scratch folder lives in one run folder per process under
 * the system temporary directory, and the file helpers ignore errors. The environment helpers save
 * variables before they change them so they can be put back. Two clocks replace the program's tick
 * and sleep through replaceClock: VirtualClock moves its time on at each sleep, while SteppedClock
 * blocks each sleep until the test releases it, using one mutex and condition variable.
 * SteppedPasses builds on SteppedClock to move a looping thread one pass at a time.
 */
#include "tests/support/test_environment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#ifdef _WIN32
#include <windows.h>
#else
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "app/app_state.h"
#include "app/clock.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

static std::string runFolder() {
    // Made once per process, on first use. The pid in the name keeps runs that overlap apart, and
    // remove_all clears whatever an earlier process with the same pid left behind.
    static const std::string folder = [] {
        const fs::path base = fs::temp_directory_path() /
#ifdef _WIN32
                              ("quillmere-tests-" + std::to_string(GetCurrentProcessId()));
#else
                              ("quillmere-tests-" + std::to_string(getpid()));
#endif
        fs::remove_all(base);
        fs::create_directories(base);
        return base.string();
    }();
    return folder;
}

std::string scratchFolder(const std::string &name) {
    const fs::path folder = fs::path(runFolder()) / name;
    std::error_code ignored;
    // Removal errors are ignored, but create_directories throws on failure, so a test never goes
    // on without its folder.
    fs::remove_all(folder, ignored);
    fs::create_directories(folder);
    return folder.string();
}

std::string folderNameForThisRun() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    static std::map<std::string, int> runs;
    // Counted by suite and test name: the first run of Foo is named Foo, and the third Foo-3.
    const int run = ++runs[std::string(test->test_suite_name()) + "." + test->name()];
    return run == 1 ? test->name() : test->name() + ("-" + std::to_string(run));
}

void removeTree(const std::string &path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened reads as an empty string.
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool pathExists(const std::string &path) {
    std::error_code ignored;
    // symlink_status makes a dangling link count as existing; the error_code overload gives false
    // instead of throwing.
    return fs::exists(fs::symlink_status(path, ignored));
}

std::vector<std::string> folderNames(const std::string &path) {
    std::vector<std::string> names;
    std::error_code ignored;
    // A missing folder leaves the iterator at its end and gives an empty list.
    for (const fs::directory_entry &entry : fs::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinPath(const std::string &folder, const std::string &name) {
    return folder + platformPathSeparator + name;
}

uint32_t childProcessId(const ChildProcess &child) {
#ifdef _WIN32
    return GetProcessId(static_cast<HANDLE>(child.process));
#else
    // On Linux the process field carries the pid itself, which is cast back through intptr_t.
    return static_cast<uint32_t>(reinterpret_cast<intptr_t>(child.process));
#endif
}

void PrivateUserFolders::useOwn() {
#ifndef _WIN32
    // Whether each variable was set is kept apart from its value, so restore can remove one that
    // was absent instead of setting it empty.
    hadHome = getenv("HOME") != nullptr;
    savedHome = hadHome ? getenv("HOME") : "";
    hadRuntime = getenv("XDG_RUNTIME_DIR") != nullptr;
    savedRuntime = hadRuntime ? getenv("XDG_RUNTIME_DIR") : "";
    const std::string name = folderNameForThisRun();
    runtime = scratchFolder("runtime-" + name);
    // Owner-only access, as the XDG base directory rules require of a runtime folder.
    chmod(runtime.c_str(), 0700);
    home = scratchFolder("home-" + name);
    setEnvironment("XDG_RUNTIME_DIR", runtime.c_str());
    setEnvironment("HOME", home.c_str());
#endif
}

void PrivateUserFolders::restore() {
#ifndef _WIN32
    setEnvironment("HOME", hadHome ? savedHome.c_str() : nullptr);
    setEnvironment("XDG_RUNTIME_DIR", hadRuntime ? savedRuntime.c_str() : nullptr);
#endif
}

// With ticks 5000 in process 1234, the name ends in 5000_1234.
std::string workFolderName(uint32_t ticks) {
    return "Quillmere_" + std::to_string(ticks) + "_" + std::to_string(currentProcessId());
}

void setEnvironment(const char *name, const char *value) {
#ifdef _WIN32
    // Both the process environment block and the C runtime's copy, which getenv reads, are
    // changed. A null value deletes the variable from the block, and _putenv_s with an empty value
    // removes it from the runtime's copy.
    SetEnvironmentVariableA(name, value);
    _putenv_s(name, value ? value : "");
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

#ifdef _WIN32
static const char *const temporaryVariables[] = {"TMP", "TEMP"};
#else
static const char *const temporaryVariables[] = {"TMPDIR"};
#endif
// The variables as the test run found them, taken before the first test changes them.
static bool temporaryVariablesKept = false;
static std::map<std::string, std::pair<bool, std::string>> keptTemporaryVariables;

void useTemporaryFolder(const std::string &path) {
    // Only the first call records, so a later call never saves a test's own folder as the
    // original.
    if (!temporaryVariablesKept) {
        for (const char *name : temporaryVariables) {
            const char *value = getenv(name);
            keptTemporaryVariables[name] = {value != nullptr, value ? value : ""};
        }
        temporaryVariablesKept = true;
    }
    for (const char *name : temporaryVariables)
        setEnvironment(name, path.c_str());
}

// Does nothing before the first useTemporaryFolder, since the map is still empty then.
void restoreTemporaryFolder() {
    for (const auto &kept : keptTemporaryVariables)
        setEnvironment(kept.first.c_str(),
                       kept.second.first ? kept.second.second.c_str() : nullptr);
}

void resetAppState() {
    appState.appRunning = true;
    appState.pollerRunning = true;
    appState.operationStage = Idle;
    // Only forgets the pointer; no thread is stopped or joined here.
    appState.workerThread = nullptr;
    appState.cabinetReady = false;
    appState.modInstalled = false;
    setCabinetSerial("");
    appState.adbReady = false;
    appState.packagesReady = false;
    setWorkDir("");
    setStatusText("%s", initialStatusText);
    setProgressText("");
    setCauseText("");
}

std::atomic<uint32_t> VirtualClock::now{0};
std::atomic<uint32_t> VirtualClock::sleeps{0};

static uint32_t virtualTick() { return VirtualClock::now.load(); }
// Returns at once. Sleeps of 100 ms and then 250 ms leave now at start + 350 and sleeps at 2.
static void virtualSleep(uint32_t ms) {
    VirtualClock::sleeps++;
    VirtualClock::now += ms;
}

void VirtualClock::install(uint32_t start) {
    now = start;
    sleeps = 0;
    replaceClock({virtualTick, virtualSleep});
}

void VirtualClock::uninstall() { replaceClock({nullptr, nullptr}); }

uint64_t wallMilliseconds() { return monotonicMilliseconds(); }

bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool processAlive(unsigned long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr)
        return false;
    // A zero wait times out only while the process still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
#else
    // A process that has ended but is not yet reaped is a zombie: no longer running.
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name in stat sits in parentheses and may itself contain ") ", so the last one is
    // taken. The state letter follows it, and Z (zombie) or X (dead) count as ended; a missing
    // /proc entry reads empty and gives false.
    const size_t close = stat.rfind(") ");
    return close != std::string::npos && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
#endif
}

#include <condition_variable>
#include <mutex>

static std::mutex steppedLock;
static std::condition_variable steppedChange;
static int steppedSleepsBegun = 0;
static int steppedReleases = 0;
static bool steppedOpen = false;

static uint32_t steppedTick() { return VirtualClock::now.load(); }

static void steppedSleep(uint32_t ms) {
    std::unique_lock<std::mutex> hold(steppedLock);
    steppedSleepsBegun++;
    steppedChange.notify_all();
    // Waits until the clock is open or a release is banked. Each sleep has already counted itself
    // and woken any waitForSleeps.
    steppedChange.wait(hold, [] { return steppedOpen || steppedReleases > 0; });
    // Once the clock is open, releases are no longer used up, so every sleep passes.
    if (!steppedOpen)
        steppedReleases--;
    VirtualClock::now += ms;
}

void SteppedClock::install() {
    std::lock_guard<std::mutex> hold(steppedLock);
    steppedSleepsBegun = 0;
    steppedReleases = 0;
    steppedOpen = false;
    VirtualClock::now = 0;
    replaceClock({steppedTick, steppedSleep});
}

void SteppedClock::uninstall() {
    {
        std::lock_guard<std::mutex> hold(steppedLock);
        // Opened before the functions are replaced, so a thread already blocked in steppedSleep
        // wakes and returns.
        steppedOpen = true;
    }
    steppedChange.notify_all();
    replaceClock({nullptr, nullptr});
}

// Counts the sleeps begun since install, not those still waiting, so a count of 3 means the third
// sleep has started.
bool SteppedClock::waitForSleeps(int count) {
    std::unique_lock<std::mutex> hold(steppedLock);
    return steppedChange.wait_for(hold, std::chrono::seconds(30),
                                  [count] { return steppedSleepsBegun >= count; });
}

void SteppedClock::releaseOne() {
    {
        std::lock_guard<std::mutex> hold(steppedLock);
        // A release made before any sleep has begun is banked and lets the next one through.
        steppedReleases++;
    }
    steppedChange.notify_all();
}

void fillDiskLeaving(const std::string &disk, uint64_t room) {
    const std::string filler = joinPath(disk, "filler");
    removeTree(filler);
    const std::string block(64 * 1024, 'f');
    FILE *out = fopen(filler.c_str(), "wb");
    if (out == nullptr)
        return;
    uint64_t filled = 0;
    // Each 64 KiB block is flushed, so a full disk shows up at once and stops the loop.
    while (fwrite(block.data(), 1, block.size(), out) == block.size() && fflush(out) == 0)
        filled += block.size();
    fclose(out);
    // The size on disk counts what was really stored, a partial last block included.
    filled = readFile(filler).size();
    // Truncating frees the space before the shorter filler is written: 10 MiB filled with room of
    // 1 MiB leaves a 9 MiB filler.
    writeFile(filler, std::string(filled > room ? filled - room : 0, 'f'));
}

std::string useSmallDisk() {
    const char *disk = getenv("QUILLMERE_SMALL_DISK");
    if (disk == nullptr || disk[0] == '\0')
        return "";
    // The filler a previous test left is removed first, so the disk starts with all its room.
    removeTree(joinPath(disk, "filler"));
    useTemporaryFolder(std::string(disk) + platformPathSeparator);
    return disk;
}

#ifdef _WIN32
bool takeAwayFolder(const std::string &) { return false; }
void giveFolderBack(const std::string &) {}
#else
// The calling thread's effective rights to read and search any folder, as root has them.
static bool setFolderRightsOfRoot(bool on) {
    // Pid 0 names the calling thread. Version 3 sets span two 32-bit words, and both rights lie
    // below bit 32, so only data[0] changes.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const uint32_t rights = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    // Turning the rights on raises only what the permitted set still allows.
    data[0].effective =
        on ? data[0].effective | (data[0].permitted & rights) : data[0].effective & ~rights;
    return syscall(SYS_capset, &header, data) == 0;
}

bool takeAwayFolder(const std::string &path) {
    if (chmod(path.c_str(), 0) != 0)
        return false;
    // Root would still read the folder through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so those
    // are dropped. If dropping them fails, the mode is restored and false is returned.
    if (geteuid() == 0 && !setFolderRightsOfRoot(false)) {
        giveFolderBack(path);
        return false;
    }
    return true;
}

void giveFolderBack(const std::string &path) {
    if (geteuid() == 0)
        setFolderRightsOfRoot(true);
    // Mode 0755 is set whatever the folder had before.
    chmod(path.c_str(), 0755);
}
#endif

bool SteppedPasses::next() {
    // The first call only waits. Each later call releases the sleep the previous pass ended in and
    // waits for the next sleep to begin, so calls 1, 2 and 3 wait for sleeps 1, 2 and 3.
    if (passes > 0)
        SteppedClock::releaseOne();
    passes++;
    return SteppedClock::waitForSleeps(passes);
}
