#include "cabinet/absence_reasons.h"

#include <cstdio>

#include "adb/other_adb_server.h"
#include "adb/tool_runner.h"
#include "app/app_state.h"
#include "app/clock.h"
#include "payload/carried_files.h"
#include "platform/platform.h"

const char driverMissingText[] = "Windows has no driver for\nthe cabinet. In Device Manager\n"
                                 "(Other devices) install its\nADB driver, then replug.";

namespace {

// The files and the driver cost a few file opens and a walk over the USB devices: not on every
// poll.
constexpr uint32_t lookEveryMs = 5000;
// Our first run may start a server, or end an old one left behind: only runs in a row that keep
// finding it so tell of a fight.
constexpr int runsInARowForAFight = 2;

bool noUsableCabinet(LinkState link) { return link == NoCabinet || link == NotACabinet; }

void nothingFound(CabinetSearch *found) {
    found->link = NoCabinet;
    found->serial[0] = '\0';
    found->modificationFound = false;
    found->confirmed = false;
    found->server = {false, false, 0, 0};
}

// After a run: a server started afresh, or one of another version ended, run after run, means
// another program's adb takes the port back each time. The fight is over once our server has
// lived from one run to the next.
void followTheServer(AbsenceLooks *looks, const CabinetSearch &found) {
    const bool notOurs = found.server.started || found.server.otherVersion;
    looks->notOursInARow = notOurs ? looks->notOursInARow + 1 : 0;
    if (looks->notOursInARow >= runsInARowForAFight) {
        looks->otherServer = true;
    } else if (looks->otherServer) {
        looks->otherServer = false;
        looks->programName[0] = '\0';
    }
}

void forgetReasons(AbsenceLooks *looks) {
    looks->looked = false;
    looks->filesRefused = false;
    looks->driverMissing = false;
    looks->notOursInARow = 0;
    looks->otherServer = false;
    looks->programName[0] = '\0';
}

} // namespace

void startAbsenceLooks(AbsenceLooks *looks) {
    forgetReasons(looks);
    looks->lookedAt = 0;
    looks->text[0] = '\0';
}

const char *lookForCabinet(AbsenceLooks *looks, const char *knownSerial, bool (*stillWanted)(),
                           Unanswered unanswered, CabinetSearch *found) {
    bool refused = false;
    if (looks->otherServer && adbPortHolder() == PortHolder::Other) {
        // Not half of the fight: the other program's server is left alone, and named.
        char name[programNameSize];
        if (nameAdbPortListener(name, sizeof name))
            snprintf(looks->programName, sizeof looks->programName, "%s", name);
        nothingFound(found);
    } else {
        const uint32_t refusalsBefore = toolFileRefusalsSeen();
        findCabinet(knownSerial, stillWanted, unanswered, found);
        refused = toolFileRefusalsSeen() != refusalsBefore;
        followTheServer(looks, *found);
    }
    if (!noUsableCabinet(found->link)) {
        forgetReasons(looks); // a cabinet is listed: whatever stood in its way has gone
        return nullptr;
    }

    // Files found taken away are looked at on every pass, so that the text goes as soon as they
    // are back (a file held only for a moment, say).
    const uint32_t now = tickCount();
    if (refused || looks->filesRefused || !looks->looked ||
        static_cast<uint32_t>(now - looks->lookedAt) >= lookEveryMs) {
        looks->looked = true;
        looks->lookedAt = now;
        // Nothing unpacked yet is nothing removed.
        looks->filesRefused = refused || (appState.adbReady.load() && !carriedToolFilesIntact());
        looks->driverMissing = !looks->filesRefused && adbInterfaceLacksDriver();
    }
    // The files first: without them nothing else can be mended. Then the fight, which holds the
    // cabinet's link whatever its driver.
    if (looks->filesRefused)
        return filesRefusedText;
    if (looks->otherServer) {
        otherAdbProgramText(looks->programName, looks->text, sizeof looks->text);
        return looks->text;
    }
    if (looks->driverMissing)
        return driverMissingText;
    return nullptr;
}
