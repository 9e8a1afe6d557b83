#include "adb/link_watch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "adb/device_list.h"
#include "adb/device_list_stream.h"
#include "adb/server_lines.h"
#include "adb/tool_runner.h"
#include "platform/platform.h"

// adb rides out a short drop (a cable that wobbles, a cabinet that resets its USB) by itself;
// one that lasts longer than this is a cabinet gone.
constexpr uint64_t missingForMs = 4000;
constexpr uint32_t firstListMs = 5000;
constexpr uint32_t watchLimitMs = 0xFFFFFFF0u; // until the operation ends it
constexpr int maxRunsWithoutList = 3;

namespace {

struct Watch {
    char serial[serialSize];
    std::atomic<bool> stopping;
    std::atomic<bool> lost;
    std::atomic<bool> listed; // the first list has come
    bool listedThisRun;
    void *thread;
    DeviceListStream stream;
    uint64_t missingSince; // 0 while usable
    // The run after lists that ended by themselves: whether it has to start adb's server, which
    // then had gone, is read from what it prints before its first list.
    bool confirming;
    bool serverStarted;
    char head[1024];
    size_t headLength;
};

Watch watch;
// Servers found gone under the watch: its lists ended, and the next run had to start one.
std::atomic<uint32_t> serverEnds{0};
// While the watch follows the lists: not before its first run, nor once it has ended.
std::atomic<bool> following{false};
// Between lists that ended by themselves and the run that tells why.
std::atomic<bool> deciding{false};

// Whether the cabinet is usable in one list.
void takeList(const char *list, size_t length, void *context) {
    Watch *w = static_cast<Watch *>(context);
    if (listedAsUsable(list, length, w->serial))
        w->missingSince = 0;
    else if (w->missingSince == 0)
        w->missingSince = monotonicMilliseconds();
    w->listed.store(true);
    w->listedThisRun = true;
    // A list from the server that was there all along.
    w->confirming = false;
    deciding.store(false);
}

// adb's own lines before the run's first list, while they may tell of a server started afresh.
void readHead(Watch *w, const char *bytes, size_t count) {
    const size_t room = sizeof w->head - w->headLength;
    const size_t taken = count < room ? count : room;
    memcpy(w->head + w->headLength, bytes, taken);
    w->headLength += taken;
    ServerLines lines;
    readServerLines(w->head, w->headLength, &lines);
    w->serverStarted = lines.started || lines.otherVersion;
}

bool followList(const char *bytes, size_t count, void *context) {
    Watch *w = static_cast<Watch *>(context);
    if (w->confirming)
        readHead(w, bytes, count);
    if (w->serverStarted)
        return false;
    readDeviceListStream(&w->stream, bytes, count, takeList, w);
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
    following.store(true);
    // A tool that gives no list at all, time after time, does not know the question, and the
    // operation goes on unwatched.
    int runsWithoutList = 0;
    bool confirmNext = false;
    bool confirmedBefore = false; // the last run was one that told, and its server was there
    while (!w->stopping.load() && !w->lost.load() && runsWithoutList < maxRunsWithoutList) {
        startDeviceListStream(&w->stream);
        w->missingSince = 0;
        w->listedThisRun = false;
        w->confirming = confirmNext;
        w->serverStarted = false;
        w->headLength = 0;
        runAdbFollowing("track-devices", followList, w, watchLimitMs);
        const bool told = confirmNext;
        confirmNext = false;
        if (w->stopping.load() || w->lost.load())
            break;
        // A run after lists that ended that has to start a server, or that gets no list at all
        // (no server could be had), finds the server gone.
        if (w->serverStarted || (told && !w->listedThisRun)) {
            // adb's server had gone (another program's adb ended it, say), not the cabinet. A new
            // server lists the cabinet again only once it has found it, so the cabinet is not
            // judged by it: the runs pinned to it end now, and the operation waits for it as at
            // its start before it goes on.
            serverEnds.fetch_add(1);
            cutOffDevice(w->serial);
            break;
        }
        if (w->listedThisRun) {
            // The lists ended by themselves: the next run tells whether the server went with
            // them. It goes at once, unless lists end like this time after time, as a build's
            // might that sends one list and ends.
            deciding.store(true);
            confirmNext = true;
            if (told && confirmedBefore)
                sleepMilliseconds(1000);
            confirmedBefore = told;
            continue;
        }
        deciding.store(false);
        runsWithoutList++;
        sleepMilliseconds(1000);
    }
    deciding.store(false);
    following.store(false);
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

uint32_t serverEndsSeen() { return serverEnds.load(); }

bool followingLists() { return following.load(); }

bool watchDeciding() { return deciding.load(); }
