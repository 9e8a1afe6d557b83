// The steps the install and the restore share. Every run that reaches the cabinet is pinned to
// the serial the wait found, so that nothing lands on another device plugged in beside it.
#pragma once

#include <cstddef>
#include <cstdint>

// Starts the adb server and waits up to 90 s for the cabinet, whose serial it writes to `serial`;
// false (the operation failed) when none came.
bool startServerAndWaitForCabinet(char *output, int32_t outputSize, char *serial,
                                  size_t serialCapacity);

// A step of an operation, pinned to the cabinet whose serial it is given: true when it has done
// what it is for. A step whose outcome counts fails the operation when it returns false; one
// whose outcome is not looked at (a force-stop, the home screen's start) only returns false.
typedef bool (*OperationStep)(const char *serial, void *context);

// Runs a step that is safe to run again (install -r, push --sync, force-stop; an uninstall of a
// package already gone counts as done). When adb's server was restarted under it (another
// program's adb ended it, or "adb kill-server"), whatever its runs said, the cabinet is waited for
// as at the operation's start and a step that had not done its work runs once more. A second
// restart in a step whose outcome counts fails the operation: another program is using adb.
// False when the operation has failed.
bool runRepeatableStep(OperationStep step, void *context, char *serial, size_t serialCapacity);

// Stops the cabinet's launcher and emulator apps.
void stopCabinetApps(const char *serial, char *output, int32_t outputSize);

// Starts the cabinet's home screen again.
void startCabinetHome(const char *serial, char *output, int32_t outputSize);

// Ends the operation as a success: the text (and under it `note`, when given), then the
// clean-up, and only then the stage `Done`, so that a click the final stage allows never finds a
// second worker unpacking into the folder this one is removing.
void finishOperation(const char *successText, const char *note = nullptr);
