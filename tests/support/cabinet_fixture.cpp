/*
 * Collects everything the program reports (status texts, stages, progress lines, causes and
 * message boxes) into one Recording guarded by a mutex, and gives each CabinetTest a reset app
 * state, its own temporary folder, a simulated cabinet and a virtual clock. SetUp hooks the
 * recorders in through observeState and replaceMessageBox, and TearDown unhooks them before
 * clearing away the work folder, cabinet and temporary folder. Tests read a copy of the record, so
 * they never touch it while the program's threads are appending; optional hooks let a test act
 * whenever a text is written or a box opens, and choose each box's answer.
 */
#include "tests/support/cabinet_fixture.h"

#include <atomic>
#include <mutex>
#include <sstream>

#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/test_environment.h"

static std::mutex recordingLock;
static Recording recording;

// Atomic because a test sets it on its own thread while the poller or a worker thread writes
// texts.
static std::atomic<void (*)(const char *)> statusTextAction{nullptr};

static void recordText(const char *text) {
    {
        std::lock_guard<std::mutex> hold(recordingLock);
        recording.texts.push_back(text);
    }
    // Called after the lock is released, so an action that calls recorded() or writes another text
    // does not block on the non-recursive mutex.
    if (void (*action)(const char *) = statusTextAction.load())
        action(text);
}

void whenStatusTextWritten(void (*action)(const char *text)) { statusTextAction.store(action); }

static void recordProgress(const char *text) {
    std::lock_guard<std::mutex> hold(recordingLock);
    recording.progress.push_back(text);
}

static void recordCause(const char *text) {
    std::lock_guard<std::mutex> hold(recordingLock);
    recording.causes.push_back(text);
}

static void recordStage(OperationStage stage) {
    std::lock_guard<std::mutex> hold(recordingLock);
    recording.stages.push_back(stage);
}

static std::atomic<int32_t> boxAnswer{messageBoxChoseOk};
static std::atomic<void (*)()> boxOpenAction{nullptr};

static int32_t recordBox(void *owner, const char *text, const char *caption, uint32_t type) {
    {
        std::lock_guard<std::mutex> hold(recordingLock);
        recording.boxes.push_back({owner, text, caption, type});
    }
    // Outside the lock: what happens meanwhile may ask for a box of its own.
    if (void (*action)() = boxOpenAction.load())
        action();
    // Read after the action has run, so an action that calls answerBoxesWith decides the answer of
    // this very box.
    return boxAnswer.load();
}

void answerBoxesWith(int32_t choice) { boxAnswer.store(choice); }

void whileABoxIsOpen(void (*action)()) { boxOpenAction.store(action); }

// Returns a copy taken under the lock, which the caller can inspect while recording goes on.
Recording recorded() {
    std::lock_guard<std::mutex> hold(recordingLock);
    return recording;
}

void clearRecording() {
    std::lock_guard<std::mutex> hold(recordingLock);
    recording = Recording();
}

void CabinetTest::SetUp() {
    // A test may stand a handle in for the window, to see it own the boxes: it goes again in the
    // tear-down, however the test ended.
    windowBefore = appState.windowHandle.load();
    resetAppState();
    const std::string name = folderNameForThisRun();
    temporary = scratchFolder("temp-" + name);
    useTemporaryFolder(temporary);
    cabinet = SimCabinet::create(name);
    VirtualClock::install(5000);
    clearRecording();
    answerBoxesWith(messageBoxChoseOk);
    whileABoxIsOpen(nullptr);
    whenStatusTextWritten(nullptr);
    // The four recorders in the order observeState takes them; TearDown passes four nulls in the
    // same places.
    observeState({recordText, recordStage, recordProgress, recordCause});
    replaceMessageBox(recordBox);
}

// Each operation test starts with no discs, a ready link and the simulated serial already chosen
// as the cabinet.
void OperationTest::SetUp() {
    CabinetTest::SetUp();
    discs.remove();
    cabinet.setLink("ready");
    setCabinetSerial(simCabinetSerial);
}

void OperationTest::TearDown() {
    discs.remove();
    CabinetTest::TearDown();
}

void CabinetTest::TearDown() {
    appState.windowHandle = windowBefore;
    // The program's hooks are unhooked first; the temporary folder setting is restored before that
    // folder's tree is removed, last of all.
    observeState({nullptr, nullptr, nullptr, nullptr});
    replaceMessageBox(nullptr);
    removeWorkDir();
    cabinet.destroy();
    VirtualClock::uninstall();
    resetAppState();
    restoreTemporaryFolder();
    removeTree(temporary);
}

std::string CabinetTest::workDir() const {
    char path[pathSize];
    copyWorkDir(path, sizeof path);
    return path;
}

// Keeps only each invocation's argument list, so tests can compare it with words("shell pm path
// com.arcade").
std::vector<std::vector<std::string>> CabinetTest::commands() const {
    std::vector<std::vector<std::string>> lines;
    for (const SimInvocation &invocation : cabinet.log())
        lines.push_back(invocation.arguments);
    return lines;
}

// Splits on whitespace with no quoting: "shell pm path com.arcade" gives four words.
std::vector<std::string> words(const std::string &line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

std::string statusText() {
    char text[statusTextSize];
    copyStatusText(text, sizeof text);
    return text;
}

// On Windows the folder passes if it is gone or holds nothing but adb.exe; elsewhere it must be
// gone.
void expectWorkFolderRemoved(const std::string &folder) {
#ifdef _WIN32
    if (pathExists(folder)) {
        const std::vector<std::string> left = folderNames(folder);
        EXPECT_EQ(left, std::vector<std::string>{"adb.exe"}) << folder;
    }
#else
    EXPECT_FALSE(pathExists(folder)) << folder;
#endif
}
