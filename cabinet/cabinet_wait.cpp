#include <cstdio>

#include "adb/failure_causes.h"
#include "adb/link_watch.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "app/clock.h"
#include "cabinet/absence_reasons.h"
#include "cabinet/link_texts.h"
#include "cabinet/operations.h"
#include "cabinet/probe.h"
#include "payload/carried_files.h"
#include "platform/platform.h"

const char noCabinetText[] =
    "No cabinet found.\nCheck the USB cable and\nthat USB debugging is on.";

static const char *waitingText(LinkState link) {
    switch (link) {
    case Unauthorized:
        return "Waiting for authorisation...\nOn the cabinet, tap\n\"Allow USB debugging\".";
    case NoPermission:
    case NotACabinet:
    case SeveralCabinets:
    case NotAnswering:
        return linkStatusText(link); // what the user has to do is the same as before the click
    default:
        return "Waiting for cabinet...\nConnect USB and enable\nUSB debugging.";
    }
}

// Why the latest wait has seen no cabinet, when it found a reason (one operation at a time).
static AbsenceLooks waitLooks;
static const char *waitReason = nullptr;

const char *noCabinetReason() { return waitReason != nullptr ? waitReason : noCabinetText; }

bool waitForCabinet(uint32_t limitMs, char *serial, size_t serialCapacity) {
    const uint32_t start = tickCount();
    startAbsenceLooks(&waitLooks);
    waitReason = nullptr;
    for (;;) {
        // The cabinet found before (by the poller, or an earlier operation) is taken as it is
        // listed, without asking again; any other device must first say that it is the cabinet,
        // since everything after the wait changes what is on it.
        char known[cabinetSerialSize];
        copyCabinetSerial(known, sizeof known);
        CabinetSearch found;
        waitReason =
            lookForCabinet(&waitLooks, known, nullptr, Unanswered::MustAnswerFirst, &found);
        if (found.link == Ready) {
            setCabinetSerial(found.serial);
            snprintf(serial, serialCapacity, "%s", found.serial);
            return true;
        }
        setStatusText("%s", waitReason != nullptr ? waitReason : waitingText(found.link));
        // Unsigned difference: right across the wrap of the tick counter.
        if (static_cast<uint32_t>(tickCount() - start) > limitMs)
            return false;
        sleepFor(1000);
    }
}

namespace {

// A failure reported while a step that may be run once more is under way: shown, or dropped,
// once the step's outcome is known.
struct HeldFailure {
    bool holding;
    bool held;
    bool fromTool;
    int32_t result;
    char message[statusTextSize];
    char toolWords[8192]; // as much as a step keeps of what the tool said
};
HeldFailure heldFailure; // the worker's alone: one operation runs at a time

void showFailure(const char *message, const char *cause) {
    stopLinkWatch();
    releaseSystemAwake();
    clearTransfer(); // no step moves bytes any more
    if (cause != nullptr)
        setCauseText(cause);
    setStatusText("%s", message);
    setOperationStage(Failed);
}

// A cabinet that went away explains whatever the tool said after it; a tool whose files were
// taken away explains why it said nothing.
const char *causeOf(const char *toolWords, int32_t result) {
    const FailureCause cause =
        linkLost() ? FailureCause::LinkLost : causeOfFailure(toolWords, result);
    return cause == FailureCause::None && runRefusedByToolFiles(result) ? filesRefusedCause
                                                                        : causeSentence(cause);
}

// The first failure of the step is the one it stopped at.
bool holdFailure(const char *message, const char *toolWords, int32_t result, bool fromTool) {
    if (!heldFailure.holding)
        return false;
    if (!heldFailure.held) {
        heldFailure.held = true;
        heldFailure.fromTool = fromTool;
        heldFailure.result = result;
        snprintf(heldFailure.message, sizeof heldFailure.message, "%s", message);
        snprintf(heldFailure.toolWords, sizeof heldFailure.toolWords, "%s",
                 toolWords != nullptr ? toolWords : "");
    }
    return true;
}

} // namespace

void failOperation(const char *message) {
    if (!holdFailure(message, nullptr, 0, false))
        showFailure(message, nullptr);
}

void failOperationFrom(const char *message, const char *toolWords, int32_t result) {
    if (!holdFailure(message, toolWords, result, true))
        showFailure(message, causeOf(toolWords, result));
}

void holdFailures() {
    heldFailure.holding = true;
    heldFailure.held = false;
}

bool failureHeld() { return heldFailure.held; }

void releaseHeldFailure(bool show, const char *cause) {
    heldFailure.holding = false;
    if (!show || !heldFailure.held)
        return;
    heldFailure.held = false;
    if (cause == nullptr && heldFailure.fromTool)
        cause = causeOf(heldFailure.toolWords, heldFailure.result);
    showFailure(heldFailure.message, cause);
}
