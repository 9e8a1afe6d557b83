#include "adb/link_watch.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "adb/device_list.h"
#include "adb/device_list_stream.h"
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
};

Watch watch;
// Lists that ended by themselves after they had begun: adb's server, which sends them, was gone.
std::atomic<uint32_t> serverEnds{0};
// While the watch follows the lists: not before its first run, nor once it has ended.
std::atomic<bool> following{false};

// Whether the cabinet is usable in one list.
void takeList(const char *list, size_t length, void *context) {
    Watch *w = static_cast<Watch *>(context);
    if (listedAsUsable(list, length, w->serial))
        w->missingSince = 0;
    else if (w->missingSince == 0)
        w->missingSince = monotonicMilliseconds();
    w->listed.store(true);
    w->listedThisRun = true;
}

bool followList(const char *bytes, size_t count, void *context) {
    Watch *w = static_cast<Watch *>(context);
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
    while (!w->stopping.load() && !w->lost.load() && runsWithoutList < maxRunsWithoutList) {
        startDeviceListStream(&w->stream);
        w->missingSince = 0;
        w->listedThisRun = false;
        runAdbFollowing("track-devices", followList, w, watchLimitMs);
        if (w->stopping.load() || w->lost.load())
            break;
        if (w->listedThisRun) {
            // The lists ended by themselves: adb's server has gone (another program's adb ended
            // it, say), not the cabinet. A new server lists the cabinet again only once it has
            // found it, so the cabinet is not judged by it: the runs pinned to it end now, and
            // the operation waits for it as at its start before it goes on.
            serverEnds.fetch_add(1);
            cutOffDevice(w->serial);
            break;
        }
        runsWithoutList++;
        sleepMilliseconds(1000);
    }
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
