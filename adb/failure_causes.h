// Why an operation failed, in the owner's words: adb's answer (and the package manager's code in
// it) read for a cause the owner can act on, with the next step.
#pragma once

#include <cstdint>

enum class FailureCause {
    None,          // nothing known: adb's own words say it
    StorageFull,   // no room left on the cabinet
    LinkLost,      // the cable or the cabinet went away
    OtherCopy,     // the cabinet holds the app signed differently
    NewerCopy,     // the cabinet holds a newer version of the app
    CannotRun,     // the cabinet's Android or processor cannot run the app
    UsbInstallOff, // installing over USB is switched off on the cabinet
    CheckRefused,  // the cabinet's package checker refused the app
    Damaged,       // the carried package is damaged
    FolderRefused, // the cabinet's storage refused the files
    LocalFile,     // a file here could not be read
    NoAnswer,      // the cabinet stopped answering (a run past its limit)
};

// The cause adb's answer `output` (and the run's `result`) shows; None for anything else.
FailureCause causeOfFailure(const char *output, int32_t result);

// The sentence for a cause, two short lines; empty for None.
const char *causeSentence(FailureCause cause);
