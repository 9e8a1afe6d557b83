#include "cabinet/disc_sizes.h"

#include "cabinet/disc_plan.h"

// The walk that weighs a folder against the cabinet's copy counts every file's bytes on the way;
// with no answer from the cabinet it weighs the folder alone.
uint64_t folderBytes(const char *folder) {
    FolderPlan plan;
    planFromListing(folder, "", "", -1, false, &plan);
    return plan.localBytes;
}

uint32_t pushLimitMs(uint64_t bytes) {
    const uint64_t perMegabyte = bytes / 1000;
    const uint64_t limit = perMegabyte > 1200000 ? perMegabyte : 1200000;
    return limit < 0xFFFFFFFEu ? static_cast<uint32_t>(limit) : 0xFFFFFFFEu;
}
