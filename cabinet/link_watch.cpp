#include "cabinet/link_watch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "cabinet/answer_text.h"
#include "cabinet/probe.h"
#include "cabinet/tool_runner.h"
#include "platform/platform.h"

// adb rides out a short drop (a cable that wobbles, a cabinet that resets its USB) by itself;
// one that lasts longer than this is a cabinet gone.
constexpr uint64_t missingForMs = 4000;
constexpr uint32_t firstListMs = 5000;
constexpr uint32_t watchLimitMs = 0xFFFFFFF0u; // until the operation ends it
constexpr size_t messageBytes = 8192;
constexpr int maxRunsWithoutList = 3;

namespace {

struct Watch {
    char serial[serialSize];
    std::atomic<bool> stopping;
    std::atomic<bool> lost;
    std::atomic<bool> listed; // the first list has come
    bool listedThisRun;
    void *thread;
    // The stream: four hexadecimal digits of length, then the list; a message may come in pieces.
    char message[messageBytes];
    size_t held;
    uint64_t missingSince; // 0 while usable
};

Watch watch;

// Takes each whole message held: whether the cabinet is usable in it.
void takeMessages(Watch *w) {
    for (;;) {
        size_t start = 0;
        // Anything before a length (adb's own words on starting its server) is passed over.
        while (start + 4 <= w->held &&
               (hexDigitValue(w->message[start]) < 0 || hexDigitValue(w->message[start + 1]) < 0 ||
                hexDigitValue(w->message[start + 2]) < 0 ||
                hexDigitValue(w->message[start + 3]) < 0))
            start++;
        if (start + 4 > w->held) {
            memmove(w->message, w->message + start, w->held - start);
            w->held -= start;
            return;
        }
        size_t length = 0;
        for (int i = 0; i < 4; i++)
            length = length * 16 + static_cast<size_t>(hexDigitValue(w->message[start + i]));
        if (start + 4 + length > w->held) {
            memmove(w->message, w->message + start, w->held - start);
            w->held -= start;
            if (w->held == messageBytes)
                w->held = 0; // a list larger than any cabinet's: start afresh
            return;
        }
        const bool usable = listedAsUsable(w->message + start + 4, length, w->serial);
        if (usable)
            w->missingSince = 0;
        else if (w->missingSince == 0)
            w->missingSince = monotonicMilliseconds();
        w->listed.store(true);
        w->listedThisRun = true;
        const size_t used = start + 4 + length;
        memmove(w->message, w->message + used, w->held - used);
        w->held -= used;
    }
}

bool followList(const char *bytes, size_t count, void *context) {
    Watch *w = static_cast<Watch *>(context);
    for (size_t i = 0; i < count; i++) {
        // Windows' adb writes its lines through a text-mode runtime: the lengths count no CR.
        if (bytes[i] == '\r')
            continue;
        if (w->held < messageBytes)
            w->message[w->held++] = bytes[i];
    }
    takeMessages(w);
    if (w->stopping.load())
        return false;
    if (w->missingSince != 0 && monotonicMilliseconds() - w->missingSince > missingForMs) {
        w->lost.store(true);
        cutOffDevice(w->serial);
        return false;
    }
    return true;
}

uint32_t watchLink(void *context) {
    Watch *w = static_cast<Watch *>(context);
    // A list that ends (its server restarted, say) is asked for again until the watch ends; a
    // tool that gives no list at all, time after time, does not know the question, and the
    // operation goes on unwatched.
    int runsWithoutList = 0;
    while (!w->stopping.load() && !w->lost.load() && runsWithoutList < maxRunsWithoutList) {
        w->held = 0;
        w->missingSince = 0;
        w->listedThisRun = false;
        runAdbFollowing("track-devices", followList, w, watchLimitMs);
        runsWithoutList = w->listedThisRun ? 0 : runsWithoutList + 1;
        if (!w->stopping.load() && !w->lost.load())
            sleepMilliseconds(1000);
    }
    w->listed.store(true);
    return 0;
}

} // namespace

bool listedAsUsable(const char *list, size_t length, const char *serial) {
    const size_t serialLength = strlen(serial);
    for (const char *line = list; line < list + length;) {
        const char *end = static_cast<const char *>(memchr(line, '\n', list + length - line));
        if (end == nullptr)
            end = list + length;
        // "SERIAL\tdevice", with whatever a build may add after a blank (its long form's
        // product and transport, say).
        const size_t lineLength = static_cast<size_t>(end - line);
        if (lineLength >= serialLength + 7 && memcmp(line, serial, serialLength) == 0 &&
            memcmp(line + serialLength, "\tdevice", 7) == 0 &&
            (lineLength == serialLength + 7 || line[serialLength + 7] == ' ' ||
             line[serialLength + 7] == '\t'))
            return true;
        line = end + 1;
    }
    return false;
}

void startLinkWatch(const char *serial) {
    stopLinkWatch();
    snprintf(watch.serial, sizeof watch.serial, "%s", serial);
    watch.stopping.store(false);
    watch.lost.store(false);
    watch.listed.store(false);
    reconnectDevices();
    watch.thread = startThread(watchLink, &watch);
    const uint64_t deadline = monotonicMilliseconds() + firstListMs;
    while (watch.thread != nullptr && !watch.listed.load() && monotonicMilliseconds() < deadline)
        sleepMilliseconds(5);
}

void stopLinkWatch() {
    if (watch.thread == nullptr)
        return;
    watch.stopping.store(true);
    waitForThread(watch.thread, waitForever);
    releaseThread(watch.thread);
    watch.thread = nullptr;
    reconnectDevices();
}

bool linkLost() { return watch.lost.load(); }
