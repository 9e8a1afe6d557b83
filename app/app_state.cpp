/*
 * Holds the one AppState record and the helpers through which threads read and write its texts.
 * The status, progress and cause texts all share statusTextGuard, so a write and a copy never
 * interleave; the work folder and the cabinet serial each have their own guard. Each write of a
 * text or a stage is handed to the observer stored by observeState. Text observers, and the stage
 * observer inside beginOperation, run with the guard still held, so an observer must not call a
 * setter that takes that guard. beginOperation and the poller's WhileIdle reports test the stage
 * under that same guard, which orders a click against a poller pass.
 */
#include "app/app_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "window/help_text.h"

// The same words open appState.statusText below, written as a literal there because an array
// member cannot be initialised from another array; the two must be changed together.
const char initialStatusText[] =
    "Waiting for cabinet...\nEnable USB debugging and\nconnect a USB cable.";

// Constant-initialised: every value is in place before any code of ours runs.
AppState appState = {
    /* appRunning */ {true},
    /* pollerRunning */ {true},
    /* windowWidth */ 626,
    /* windowHeight */ 626,
    /* statusText */ "Waiting for cabinet...\nEnable USB debugging and\nconnect a USB cable.",
    /* progressText */ "",
    /* causeText */ "",
    /* helpVideoUrl */ helpVideoUrlText,
    /* helpText */ helpTextLines,
    /* windowHandle */ {nullptr},
    /* deviceContext */ {nullptr},
    /* glContext */ {nullptr},
    /* mouseX */ 0,
    /* mouseYUp */ 0,
    /* dragging */ false,
    /* hoverClose */ false,
    /* hoverSound */ false,
    /* dragOffsetX */ 0,
    /* dragOffsetY */ 0,
    /* hoverPrimary */ false,
    /* hoverHelp */ false,
    /* soundMuted */ false,
    /* operationStage */ {Idle},
    /* workerThread */ {nullptr},
    /* cabinetReady */ {false},
    /* modInstalled */ {false},
    /* cabinetSerial */ "",
    /* adbReady */ {false},
    /* packagesReady */ {false},
    /* workDir */ "",
    /* pollerThread */ {nullptr},
};

// One guard covers the status, progress and cause texts and the stage checks; where it is held
// together with cabinetSerialGuard, as in reportCabinetReadyWhileIdle, it is taken first.
static std::mutex statusTextGuard;
static std::mutex workDirGuard;
static std::mutex cabinetSerialGuard;
// Atomics, since observeState may store them while a writer on another thread loads them; null
// means nobody watches.
static std::atomic<void (*)(const char *)> statusTextObserver{nullptr};
static std::atomic<void (*)(OperationStage)> stageObserver{nullptr};
static std::atomic<void (*)(const char *)> progressTextObserver{nullptr};
static std::atomic<void (*)(const char *)> causeTextObserver{nullptr};

// Call with the status text's guard held.
static void writeStatusText(const char *format, va_list arguments) {
    // Longer text is cut to 511 characters plus the terminator, and the observer sees the stored
    // text, cut or not.
    vsnprintf(appState.statusText, sizeof appState.statusText, format, arguments);
    if (void (*observer)(const char *) = statusTextObserver.load())
        observer(appState.statusText);
}

static void writeStatusTextF(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void writeStatusTextF(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    writeStatusText(format, arguments);
    va_end(arguments);
}

void setStatusText(const char *format, ...) {
    std::lock_guard<std::mutex> hold(statusTextGuard);
    va_list arguments;
    va_start(arguments, format);
    writeStatusText(format, arguments);
    va_end(arguments);
}

// Takes no guard of its own; the observer sees stages in the order the stores happen.
void setOperationStage(OperationStage stage) {
    appState.operationStage.store(stage);
    if (void (*observer)(OperationStage) = stageObserver.load())
        observer(stage);
}

bool operationRunning() {
    // The stage is loaded once, so both comparisons test the same value even while another thread
    // moves it.
    const OperationStage stage = appState.operationStage.load();
    return stage != Idle && stage != Done && stage != Failed;
}

bool beginOperation() {
    std::lock_guard<std::mutex> hold(statusTextGuard);
    // The test and the move to Preparing happen under one guard, so of two callers at once only
    // the first sees a finished stage and gets true.
    if (operationRunning())
        return false;
    setOperationStage(Preparing);
    writeStatusTextF("%s", "Preparing...");
    appState.causeText[0] = '\0'; // the last operation's cause goes with it
    return true;
}

bool reportCabinetReadyWhileIdle(bool ready, const char *serial) {
    std::lock_guard<std::mutex> hold(statusTextGuard);
    // Only Idle counts: during a run and after Done or Failed these reports write nothing, so an
    // operation's own text is not overwritten by them.
    if (appState.operationStage.load() != Idle)
        return false;
    appState.cabinetReady.store(ready);
    // Takes cabinetSerialGuard while statusTextGuard is held.
    setCabinetSerial(serial);
    return true;
}

bool reportModInstalledWhileIdle(bool installed, const char *text) {
    std::lock_guard<std::mutex> hold(statusTextGuard);
    if (appState.operationStage.load() != Idle)
        return false;
    appState.modInstalled.store(installed);
    // Passed through "%s", so a percent sign in the poller's text is copied as it stands rather
    // than read as a directive.
    writeStatusTextF("%s", text);
    return true;
}

bool reportStatusTextWhileIdle(const char *text) {
    std::lock_guard<std::mutex> hold(statusTextGuard);
    if (appState.operationStage.load() != Idle)
        return false;
    writeStatusTextF("%s", text);
    return true;
}

void observeState(StateObserver observer) {
    statusTextObserver.store(observer.statusTextWritten);
    stageObserver.store(observer.stageWritten);
    progressTextObserver.store(observer.progressTextWritten);
    causeTextObserver.store(observer.causeTextWritten);
}

// A guarded line of text: written whole, read whole, each write shown to its observer.
static void writeLine(char *field, size_t size, const char *text,
                      const std::atomic<void (*)(const char *)> &observer) {
    // The progress and cause lines use the status text's guard too, so an observer of any of the
    // three texts must not call back into these setters.
    std::lock_guard<std::mutex> hold(statusTextGuard);
    // Longer text is cut to fit: 95 characters for either 96-byte field.
    snprintf(field, size, "%s", text);
    if (void (*watcher)(const char *) = observer.load())
        watcher(field);
}

static void readLine(const char *field, char *out, size_t size) {
    // With no room even for a terminator, nothing is written and the guard is not taken.
    if (size == 0)
        return;
    std::lock_guard<std::mutex> hold(statusTextGuard);
    snprintf(out, size, "%s", field);
}

void setProgressText(const char *text) {
    writeLine(appState.progressText, sizeof appState.progressText, text, progressTextObserver);
}

void copyProgressText(char *out, size_t size) { readLine(appState.progressText, out, size); }

void setCauseText(const char *text) {
    writeLine(appState.causeText, sizeof appState.causeText, text, causeTextObserver);
}

void copyCauseText(char *out, size_t size) { readLine(appState.causeText, out, size); }

void copyStatusText(char *out, size_t size) {
    if (size == 0)
        return;
    std::lock_guard<std::mutex> hold(statusTextGuard);
    snprintf(out, size, "%s", appState.statusText);
}

void copyWorkDir(char *out, size_t size) {
    if (size == 0)
        return;
    std::lock_guard<std::mutex> hold(workDirGuard);
    snprintf(out, size, "%s", appState.workDir);
}

void setWorkDir(const char *path) {
    std::lock_guard<std::mutex> hold(workDirGuard);
    snprintf(appState.workDir, sizeof appState.workDir, "%s", path);
}

void clearWorkDirIf(const char *path) {
    std::lock_guard<std::mutex> hold(workDirGuard);
    // Compare and clear happen under one lock, so a path another caller set after `path` is kept.
    if (strcmp(appState.workDir, path) == 0)
        appState.workDir[0] = '\0';
}

void copyCabinetSerial(char *out, size_t size) {
    if (size == 0)
        return;
    std::lock_guard<std::mutex> hold(cabinetSerialGuard);
    snprintf(out, size, "%s", appState.cabinetSerial);
}

void setCabinetSerial(const char *serial) {
    std::lock_guard<std::mutex> hold(cabinetSerialGuard);
    snprintf(appState.cabinetSerial, sizeof appState.cabinetSerial, "%s", serial);
}
