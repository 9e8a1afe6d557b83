// cabinet/: what the program does with the cabinet: finding it, the install and the restore. It
// may use adb/ to reach the cabinet, payload/ for the carried files, app/ and platform/.
//
// The two things the program is for: putting the modification on the cabinet, and taking it off.
// Each runs on a worker thread of its own and reports through the stage and the status text.
#pragma once

#include <cstddef>
#include <cstdint>

// Thread functions, started by the click on the primary button.
uint32_t installWorker(void *unused);
uint32_t restoreWorker(void *unused);

// Probes until the cabinet is ready (true, with its serial in `serial`) or the limit has passed
// (false), telling the user what to do while it waits. A device that is not the cabinet, or
// several cabinets at once, are waited out like no cabinet.
bool waitForCabinet(uint32_t limitMs, char *serial, size_t serialCapacity);

// Ends the operation as failed with `message` as the status text; nothing is undone.
void failOperation(const char *message);

// The same for a failure the tool's answer (`toolWords`, and the run's `result`) explains: the
// cause it shows, in plain words with the next step, goes on the line under the status text.
void failOperationFrom(const char *message, const char *toolWords, int32_t result);

// While a step that may be run once more is under way, the failures above are held instead of
// shown: adb's server may have been restarted under the step, which then runs again. The first
// failure held is the one the step stopped at.
void holdFailures();
bool failureHeld();
// Ends the holding. With `show`, a held failure is shown as it was reported, with `cause` on the
// line under it when given (else the cause its tool words show); otherwise it is dropped.
void releaseHeldFailure(bool show, const char *cause);

// Looks at the discs folder beside the executable before anything on the cabinet changes. False
// (the operation has failed, with what to do) when it is there but cannot be read, or when its
// path is too long; a missing folder is no failure: there are no discs to send.
bool checkDiscsFolder();

struct DiscsPlan;
// Weighs every disc folder against the cabinet's copy of it, before anything on the cabinet
// changes: what each folder's copy will send. True with an empty plan when there is no discs
// folder; false (the operation has failed) when it cannot be read.
bool planDiscs(const char *serial, DiscsPlan *plans);

// Sends each folder of the discs folder beside the executable to the cabinet whose serial is
// given. True when every folder arrived (or there was none to send); otherwise the operation has
// failed with the folder's name and the tool's words.
bool pushDiscs(const char *serial, const DiscsPlan *plans = nullptr);

// The line under "Done!" when the install found no discs folder beside the executable at
// `executable` and so copied no disc: it says so, and when the program was started from inside
// an archive, that the archive is to be extracted first. Null when there is a discs folder (or its
// path does not fit, which the copy has reported already).
const char *noDiscsFolderNote(const char *executable);
extern const char noDiscsFolderText[];
extern const char discsInsideArchiveText[];

extern const char noCabinetText[];

// What an operation says when its wait has seen no cabinet: the reason the wait found last (the
// carried files removed, another program using adb, no driver), else noCabinetText.
const char *noCabinetReason();
