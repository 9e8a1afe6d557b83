// What a disc folder's copy will send. adb's "push --sync" sends a file only when the cabinet holds
// no copy of the same size and time of last change, so the cabinet is asked for its copies first:
// the progress line then counts only what travels, and the room on the cabinet can be weighed
// against it before anything changes.
#pragma once

#include <cstdint>

struct FolderPlan {
    uint64_t localBytes;  // every file of the folder here
    uint64_t travelBytes; // the files the cabinet does not hold as they are here
    bool certain;         // the cabinet's answer was understood whole; otherwise all of it travels
};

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

// Every disc folder of the discs folder, weighed once before anything on the cabinet changes; a
// folder's copy later finds its own figures here (by its place in the listing and its name).
constexpr int maxPlannedFolders = 1024;
struct DiscsPlan {
    bool certain;                // every folder's answer was understood
    uint64_t travelBytes;        // over every folder
    uint64_t certainTravelBytes; // over the folders whose answer was understood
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
