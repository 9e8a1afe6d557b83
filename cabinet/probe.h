// What the cabinet tool says about the connected devices, and which of them is the cabinet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adb/device_list.h"
#include "adb/server_lines.h"

// The one usable device that is the cabinet, told apart from the others by its launcher package.
struct CabinetSearch {
    LinkState link;
    char serial[serialSize]; // the cabinet's serial, when `link` is Ready
    bool modificationFound;  // the cabinet's launcher is an installed update (Ready only)
    bool confirmed;          // it named its launcher's package path (or was known to have)
    ServerLines server;      // what the "devices" run said about adb's server
};

// Whether a device whose query failed may be taken for the cabinet it may be: the poller offers
// the button for it, but nothing is changed on a device before it has said it is the cabinet.
enum class Unanswered { MayBeTheCabinet, MustAnswerFirst };

// Runs "devices", then asks each usable device where its launcher package lives
// ("shell pm path com.arcade", pinned to that device): a device that names a package path is a
// cabinet, one that answers without one is not (a phone), and one whose query failed is, as
// `unanswered` says, taken as the cabinet it may be (unconfirmed) or left until it answers
// (NotAnswering). A usable device whose serial is `knownSerial` (a cabinet that said so before;
// null or empty for none) is taken without asking again. Devices that are not usable count only
// when no usable device could be the cabinet, so that a phone beside an unauthorised cabinet
// changes nothing. `stillWanted` (null: always) is asked before the devices are asked: once it
// says no, nothing more is run and the result is NoCabinet.
void findCabinet(const char *knownSerial, bool (*stillWanted)(), Unanswered unanswered,
                 CabinetSearch *found);

// The answer to "shell pm path com.arcade": a cabinet names its launcher's package path. A query
// that failed, or a package manager that is not up yet (a cabinet still starting), is no answer.
enum class PackageAnswer { Cabinet, NotACabinet, NoAnswer };
PackageAnswer classifyPackageAnswer(int32_t result, const char *output);
