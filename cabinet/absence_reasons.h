// Why no cabinet is seen, when the reason is one the owner can act on: the carried tool's files
// removed or blocked, another program's adb server fighting ours for adb's port, or (Windows) the
// cabinet's adb interface without a driver. The status poller and an operation's wait look for
// the cabinet through here, each with a record of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adb/other_adb_server.h"
#include "cabinet/probe.h"

constexpr size_t reasonTextSize = 128;

struct AbsenceLooks {
    bool looked;       // the files and the driver have been looked at since a cabinet was listed
    uint32_t lookedAt; // when, on the program's clock
    bool filesRefused;
    bool driverMissing;
    int notOursInARow; // runs in a row that found adb's server started afresh, or of another
                       // version
    bool otherServer;  // another program's adb server fights ours for the port
    char programName[programNameSize]; // the program that holds the port, once it was named
    char text[reasonTextSize];
};

// A record afresh: nothing looked at, nothing found.
void startAbsenceLooks(AbsenceLooks *looks);

// Looks for the cabinet as findCabinet does, and for why none is seen. Returns the text that says
// why no usable cabinet is listed, or null when there is none to tell (the caller's own text
// stands). While another program's adb server holds adb's port no adb runs, since every run would
// end that server and start ours, to be ended in turn: `found` is NoCabinet then. The files and
// the driver are looked at while no usable cabinet is listed: at once, then at most every few
// seconds; the files also right after a run whose tool was refused, and on every call while they
// are found taken away.
const char *lookForCabinet(AbsenceLooks *looks, const char *knownSerial, bool (*stillWanted)(),
                           Unanswered unanswered, CabinetSearch *found);

extern const char driverMissingText[];
