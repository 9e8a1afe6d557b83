// What a disc folder's copy will send. adb's "push --sync" sends a file only when the cabinet holds
// no copy of the same size and time of last change, so the cabinet is asked for its copies first:
// the progress line then counts only what travels, and the room on the cabinet can be weighed
// against it before anything changes.
#pragma once

#include <cstdint>

struct FolderPlan {
    uint64_t localBytes;  // every file of the folder here
    uint64_t travelBytes; // the files the cabinet does not hold as they are here
    // What the copy adds to the cabinet's storage: adbd removes a file's old copy before it
    // writes the new one, so a file the cabinet lacks adds its size, one it holds in another
    // version what it grows by (never less than nothing).
    uint64_t growthBytes;
    bool certain; // the cabinet's answer was understood whole; otherwise all of it travels
    // The cabinet holds, as it is here, a file of 4 GiB or more. adb's older sync stat (a cabinet
    // without stat_v2, Android 7) gives sizes in 32 bits, so "push --sync" would send that file
    // again every time, removing the cabinet's good copy first: the folder's files that travel
    // go one by one instead.
    bool holdsHugeFile;
};

// A file is too large for adb's older sync stat from this size on.
constexpr uint64_t hugeFileBytes = 1ull << 32;

// Asks the cabinet (one shell run, pinned to `serial`) for the size and time of every file below
// /sdcard/roms/NAME, and weighs the folder `localFolder` (whose name on the cabinet is `name`)
// against the answer.
void planDiscFolder(const char *serial, const char *localFolder, const char *name,
                    FolderPlan *plan);

// The same from an answer already read: `listing` is the tool's output for the folder
// `remoteFolder` (in UTF-8, as the cabinet names it), `result` the run's result, and `whole` false
// when the answer did not fit the buffer.
void planFromListing(const char *localFolder, const char *remoteFolder, const char *listing,
                     int32_t result, bool whole, FolderPlan *plan);

// Asks the cabinet about the folder once more, as planDiscFolder does, and calls `visit` for each
// file that travels: its path here, its path below the disc folder ('/' between names, in the
// program's text) and its size. False when the answer is not certain: nothing is visited then.
typedef void (*TravellerVisitor)(const char *localPath, const char *relative, uint64_t size,
                                 void *context);
bool visitTravellers(const char *serial, const char *localFolder, const char *name,
                     TravellerVisitor visit, void *context);

// Every disc folder of the discs folder, weighed once before anything on the cabinet changes; a
// folder's copy later finds its own figures here (by its place in the listing and its name).
constexpr int maxPlannedFolders = 1024;
struct DiscsPlan {
    bool certain;                // every folder's answer was understood
    uint64_t travelBytes;        // over every folder
    uint64_t certainTravelBytes; // over the folders whose answer was understood
    uint64_t certainGrowthBytes; // what those add to the cabinet's storage
    int count;
    struct {
        uint32_t nameHash;
        FolderPlan plan;
    } folders[maxPlannedFolders];
};

void startDiscsPlan(DiscsPlan *plans);
void addToDiscsPlan(DiscsPlan *plans, const char *name, const FolderPlan &plan);
// The plan of the `index`-th folder of the listing, when it was weighed under that name.
const FolderPlan *plannedFolder(const DiscsPlan *plans, int index, const char *name);
