/*
 * Reads df's answer into a file system's size and free bytes, weighs what an install of packages
 * and disc copies needs, and fails the operation through failOperation when the cabinet lacks
 * room. installFitsTheCabinet asks df about /sdcard, and about /data when packages install, taking
 * equal sizes as one shared storage; weighInstall then gives the peaks compared against free
 * bytes. Any df answer that cannot be read lets the install go ahead.
 */
#include "cabinet/cabinet_room.h"

#include <cstdio>
#include <cstring>

#include "adb/answer_text.h"
#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "cabinet/disc_plan.h"
#include "cabinet/installed_package.h"
#include "cabinet/operations.h"

// df counts whole blocks of 1024 bytes, rounded down: up to that much more may be free.
constexpr uint64_t dfRounding = 1024;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The `index`-th word of the line [begin, end), as a span; false when the line has fewer.
bool word(const char *begin, const char *end, int index, const char **start, size_t *length) {
    const char *p = begin;
    // Words are runs of non-blanks; with "a  b c", index 2 gives "c" and index 3 returns false.
    for (int i = 0;; i++) {
        while (p < end && isBlank(*p))
            p++;
        if (p == end)
            return false;
        const char *wordStart = p;
        while (p < end && !isBlank(*p))
            p++;
        if (i == index) {
            *start = wordStart;
            *length = static_cast<size_t>(p - wordStart);
            return true;
        }
    }
}

bool spanIs(const char *start, size_t length, const char *text) {
    return strlen(text) == length && memcmp(start, text, length) == 0;
}

} // namespace

bool dfFigures(int32_t result, const char *answer, DfFigures *figures) {
    if (result != 0)
        return false;
    // The heading and one file system's line; more would leave the path's unclear.
    const char *lines[3];
    size_t lengths[3];
    int count = 0;
    for (const char *at = answer; count < 3 && nextLine(&at, &lines[count], &lengths[count]);)
        count++;
    if (count != 2)
        return false;
    const char *start = nullptr;
    size_t length = 0;
    const char *headingEnd = lines[0] + lengths[0];
    const char *valuesEnd = lines[1] + lengths[1];
    // The heading's columns 1 and 3 must be "1K-blocks" and "Available", so that the value line's
    // columns mean the same; "/dev/fuse 1000 400 600" gives 1024000 total bytes and 614400 free.
    if (!word(lines[0], headingEnd, 1, &start, &length) || !spanIs(start, length, "1K-blocks") ||
        !word(lines[0], headingEnd, 3, &start, &length) || !spanIs(start, length, "Available"))
        return false;
    uint64_t blocks = 0;
    uint64_t available = 0;
    // Counts above UINT64_MAX / 1024 are refused, so the products below cannot overflow.
    if (!word(lines[1], valuesEnd, 1, &start, &length) || !decimalValue(start, length, &blocks) ||
        !word(lines[1], valuesEnd, 3, &start, &length) ||
        !decimalValue(start, length, &available) || blocks > UINT64_MAX / 1024 ||
        available > UINT64_MAX / 1024)
        return false;
    figures->totalBytes = blocks * 1024;
    figures->freeBytes = available * 1024;
    return true;
}

bool freeBytesFromDf(int32_t result, const char *answer, uint64_t *bytes) {
    DfFigures figures;
    if (!dfFigures(result, answer, &figures))
        return false;
    *bytes = figures.freeBytes;
    return true;
}

void weighInstall(const InstallLoad &load, bool packagesOnSdcardStorage, RoomNeeds *needs) {
    *needs = {0, 0, load.discs->travelBytes};
    // What the packages installed so far have added, which can be less than nothing.
    int64_t added = 0;
    // Example: A of 100 bytes replacing 40, then B of 50 replacing nothing, with 20 bytes of
    // certain disc growth: A peaks at 100 and leaves 60 added, B peaks at 110, so whileInstalling
    // is 110 and forDiscs is 130.
    for (int i = 0; i < load.packageCount; i++) {
        const HeldPackage &package = *load.packages[i];
        // A package the cabinet already holds byte for byte is neither copied nor counted.
        if (package.same)
            continue;
        needs->toCopy += package.bytes;
        // An uncertain package still travels, so it counts in toCopy, but adds nothing to the room
        // needed.
        if (!packagesOnSdcardStorage || !package.certain)
            continue;
        const int64_t peak = added + static_cast<int64_t>(package.bytes);
        if (peak > 0 && static_cast<uint64_t>(peak) > needs->whileInstalling)
            needs->whileInstalling = static_cast<uint64_t>(peak);
        added = peak - static_cast<int64_t>(package.replacedBytes);
    }
    const int64_t forDiscs = added + static_cast<int64_t>(load.discs->certainGrowthBytes);
    // A net shrink needs no room, so it is clamped to zero.
    needs->forDiscs = forDiscs > 0 ? static_cast<uint64_t>(forDiscs) : 0;
}

namespace {

bool askDf(const char *serial, const char *arguments, DfFigures *figures) {
    char answer[4096];
    const int32_t result = runAdbOn(serial, arguments, answer, sizeof answer, 20000);
    return dfFigures(result, answer, figures);
}

bool refuse(uint64_t toCopy, uint64_t free) {
    char toCopyText[32];
    char freeText[32];
    formatSize(toCopy, toCopyText, sizeof toCopyText);
    formatSize(free, freeText, sizeof freeText);
    char message[256];
    snprintf(message, sizeof message,
             "Not enough space on the cabinet.\n%s to copy, %s free.\nRemove some disc folders.",
             toCopyText, freeText);
    failOperation(message);
    // Returns false so that callers can return its result directly.
    return false;
}

} // namespace

bool installFitsTheCabinet(const char *serial, const InstallLoad &load) {
    bool installs = false;
    for (int i = 0; i < load.packageCount; i++)
        installs = installs || !load.packages[i]->same;
    if (load.discs->travelBytes == 0 && !installs)
        return true;
    DfFigures sdcard;
    // Room that cannot be read never blocks the install.
    if (!askDf(serial, "shell df /sdcard", &sdcard))
        return true;
    // One file system for both (/sdcard emulated on /data, as Android 7 to 9 keep it): the same
    // size, whatever room each view of it leaves.
    DfFigures data;
    const bool oneStorage =
        installs && askDf(serial, "shell df /data", &data) && data.totalBytes == sdcard.totalBytes;
    RoomNeeds needs;
    weighInstall(load, oneStorage, &needs);
    // dfRounding allows for the free space df rounds away.
    if (oneStorage && needs.whileInstalling > data.freeBytes + dfRounding)
        return refuse(needs.toCopy, data.freeBytes);
    if (needs.forDiscs > sdcard.freeBytes + dfRounding)
        return refuse(oneStorage ? needs.toCopy : load.discs->travelBytes, sdcard.freeBytes);
    return true;
}

bool discsFitTheCabinet(const char *serial, const DiscsPlan *plans) {
    // With no packages, only the discs' travel and growth are weighed.
    return installFitsTheCabinet(serial, {plans, nullptr, 0});
}
