#include "cabinet/disc_plan.h"

#include <cstdio>
#include <cstring>

#include "adb/answer_text.h"
#include "adb/command_quoting.h"
#include "adb/tool_runner.h"
#include "platform/platform.h"

constexpr size_t planPathSize = 4096;
constexpr int deepestFolder = 32;
// The cabinet's answer: a line of about 80 bytes a file, so some 1500 files a folder.
constexpr int32_t listingSize = 131072;
constexpr uint32_t listingLimitMs = 60000;

namespace {

char foldedLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The same path for /sdcard, whose storage ignores the case of the letters A to Z in names.
bool samePathOnSdcard(const char *a, size_t aLength, const char *b, size_t bLength) {
    if (aLength != bLength)
        return false;
    for (size_t i = 0; i < aLength; i++)
        if (foldedLetter(a[i]) != foldedLetter(b[i]))
            return false;
    return true;
}

// The size and time the listing ("SIZE TIME PATH" a line, understood whole) gives for `path`;
// false when it lists no such file.
bool listedFile(const char *listing, const char *path, uint64_t *size, int64_t *time) {
    const size_t pathLength = strlen(path);
    const char *at = listing;
    const char *line = nullptr;
    size_t length = 0;
    while (nextLine(&at, &line, &length)) {
        const char *end = line + length;
        const char *sizeEnd = static_cast<const char *>(memchr(line, ' ', length));
        if (sizeEnd == nullptr)
            continue;
        const char *timeEnd = static_cast<const char *>(
            memchr(sizeEnd + 1, ' ', static_cast<size_t>(end - sizeEnd - 1)));
        if (timeEnd == nullptr ||
            !samePathOnSdcard(timeEnd + 1, static_cast<size_t>(end - timeEnd - 1), path,
                              pathLength))
            continue;
        uint64_t listedTime = 0;
        if (!decimalValue(line, static_cast<size_t>(sizeEnd - line), size) ||
            !decimalValue(sizeEnd + 1, static_cast<size_t>(timeEnd - sizeEnd - 1), &listedTime))
            continue;
        *time = static_cast<int64_t>(listedTime);
        return true;
    }
    return false;
}

// Every line of the answer is a file's "SIZE TIME PATH" below the folder, or find's word that the
// folder is not there: anything else (no find, no stat, the tool's own errors) leaves the answer
// not understood.
bool understood(const char *listing, const char *remoteFolder) {
    const size_t folderLength = strlen(remoteFolder);
    for (const char *line = listing; *line != '\0';) {
        const char *end = line;
        while (*end != '\0' && !isLineEnd(*end))
            end++;
        if (end > line) {
            const char *p = line;
            int fields = 0;
            for (; fields < 2; fields++) {
                const char *digits = p;
                while (p < end && *p >= '0' && *p <= '9')
                    p++;
                if (p == digits || p == end || *p != ' ')
                    break;
                p++;
            }
            const bool fileLine = fields == 2 && static_cast<size_t>(end - p) > folderLength &&
                                  samePathOnSdcard(p, folderLength, remoteFolder, folderLength) &&
                                  p[folderLength] == '/';
            char missing[600];
            snprintf(missing, sizeof missing, "%s: No such file or directory", remoteFolder);
            const size_t missingLength = strlen(missing);
            const bool folderMissing = static_cast<size_t>(end - line) >= missingLength &&
                                       memcmp(end - missingLength, missing, missingLength) == 0;
            if (!fileLine && !folderMissing)
                return false;
        }
        while (isLineEnd(*end))
            end++;
        line = end;
    }
    return true;
}

struct Weighing {
    const char *localFolder; // the folder being walked
    const char *relative;    // its path below the disc folder, '/' between names; "" at the top
    int depth;
    const char *remoteFolder;
    const char *listing; // null when the answer is not understood: everything travels
    FolderPlan *plan;
    TravellerVisitor visit; // null, or told of each file that travels
    void *context;
};

bool weighEntry(const char *name, bool isFolder, void *context) {
    const Weighing *weighing = static_cast<const Weighing *>(context);
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return true;
    char path[planPathSize];
    char relative[planPathSize];
    if (snprintf(path, sizeof path, "%s%c%s", weighing->localFolder, platformPathSeparator, name) >=
            static_cast<int>(sizeof path) ||
        snprintf(relative, sizeof relative, "%s%s%s", weighing->relative,
                 weighing->relative[0] != '\0' ? "/" : "",
                 name) >= static_cast<int>(sizeof relative))
        return true; // nothing the tool could reach either
    if (isFolder) {
        if (weighing->depth < deepestFolder) {
            Weighing inner = *weighing;
            inner.localFolder = path;
            inner.relative = relative;
            inner.depth++;
            listFolder(path, weighEntry, &inner);
        }
        return true;
    }
    uint64_t size = 0;
    int64_t modified = 0;
    if (!fileSizeAndTime(path, &size, &modified))
        return true;
    FolderPlan *plan = weighing->plan;
    plan->localBytes += size;
    char remote[planPathSize];
    char remotePath[planPathSize + 8];
    uint64_t listedSize = 0;
    int64_t listedTime = 0;
    const bool listed = weighing->listing != nullptr &&
                        textAsUtf8(relative, remote, sizeof remote) &&
                        snprintf(remotePath, sizeof remotePath, "%s/%s", weighing->remoteFolder,
                                 remote) < static_cast<int>(sizeof remotePath) &&
                        listedFile(weighing->listing, remotePath, &listedSize, &listedTime);
    if (listed && listedSize == size && listedTime == modified) {
        if (size >= hugeFileBytes)
            plan->holdsHugeFile = true;
        return true;
    }
    plan->travelBytes += size;
    // Where the answer is not understood nothing is known of the cabinet's copy.
    plan->growthBytes += listed && listedSize <= size ? size - listedSize : listed ? 0 : size;
    if (weighing->visit != nullptr)
        weighing->visit(path, relative, size, weighing->context);
    return true;
}

// The name inside single quotes for the cabinet's shell.
void shellQuoted(const char *text, char *out, size_t size) {
    size_t at = 0;
    auto put = [&](char c) {
        if (at + 1 < size)
            out[at++] = c;
    };
    put('\'');
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '\'') {
            for (const char *escaped = "'\\''"; *escaped != '\0'; escaped++)
                put(*escaped);
        } else {
            put(*p);
        }
    }
    put('\'');
    out[at] = '\0';
}

uint32_t nameHash(const char *name) {
    uint32_t hash = 2166136261u;
    for (const char *p = name; *p != '\0'; p++)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    return hash;
}

} // namespace

void planFromListing(const char *localFolder, const char *remoteFolder, const char *listing,
                     int32_t result, bool whole, FolderPlan *plan) {
    *plan = {0, 0, 0, false, false};
    plan->certain =
        result >= 0 && result != childStillRunning && whole && understood(listing, remoteFolder);
    Weighing weighing = {
        localFolder, "",      0,      remoteFolder, plan->certain ? listing : nullptr,
        plan,        nullptr, nullptr};
    listFolder(localFolder, weighEntry, &weighing);
}

// Asks the cabinet for its copies of the folder NAME below /sdcard/roms, and weighs the folder
// here against the answer, telling `visit` (when given) of each file that travels.
static void weighAgainstCabinet(const char *serial, const char *localFolder, const char *name,
                                FolderPlan *plan, TravellerVisitor visit, void *context) {
    char utf8Name[planPathSize];
    char remoteFolder[planPathSize];
    char quotedFolder[planPathSize];
    char deviceCommand[planPathSize];
    char arguments[planPathSize];
    static char listing[listingSize]; // one operation at a time asks
    *plan = {0, 0, 0, false, false};
    if (!textAsUtf8(name, utf8Name, sizeof utf8Name) ||
        snprintf(remoteFolder, sizeof remoteFolder, "/sdcard/roms/%s", utf8Name) >=
            static_cast<int>(sizeof remoteFolder)) {
        planFromListing(localFolder, "", "", -1, false, plan);
        return;
    }
    // The folder travels in the program's text, as the push names it; the cabinet answers in
    // UTF-8.
    char programFolder[planPathSize];
    snprintf(programFolder, sizeof programFolder, "/sdcard/roms/%s", name);
    shellQuoted(programFolder, quotedFolder, sizeof quotedFolder);
    snprintf(deviceCommand, sizeof deviceCommand,
             "find %s -type f -exec stat -c '%%s %%Y %%n' {} +", quotedFolder);
    char quotedCommand[planPathSize];
    quoteArgument(deviceCommand, quotedCommand, sizeof quotedCommand);
    snprintf(arguments, sizeof arguments, "shell %s", quotedCommand);
    const int32_t result = runAdbOn(serial, arguments, listing, listingSize, listingLimitMs);
    const bool whole = strlen(listing) + 1 < static_cast<size_t>(listingSize);
    plan->certain =
        result >= 0 && result != childStillRunning && whole && understood(listing, remoteFolder);
    if (!plan->certain)
        visit = nullptr; // nothing certain to tell
    Weighing weighing = {
        localFolder, "", 0, remoteFolder, plan->certain ? listing : nullptr, plan, visit, context};
    listFolder(localFolder, weighEntry, &weighing);
}

void planDiscFolder(const char *serial, const char *localFolder, const char *name,
                    FolderPlan *plan) {
    weighAgainstCabinet(serial, localFolder, name, plan, nullptr, nullptr);
}

bool visitTravellers(const char *serial, const char *localFolder, const char *name,
                     TravellerVisitor visit, void *context) {
    FolderPlan plan;
    weighAgainstCabinet(serial, localFolder, name, &plan, visit, context);
    return plan.certain;
}

void startDiscsPlan(DiscsPlan *plans) {
    plans->certain = true;
    plans->travelBytes = 0;
    plans->certainTravelBytes = 0;
    plans->certainGrowthBytes = 0;
    plans->count = 0;
}

void addToDiscsPlan(DiscsPlan *plans, const char *name, const FolderPlan &plan) {
    plans->certain = plans->certain && plan.certain;
    plans->travelBytes += plan.travelBytes;
    if (plan.certain) {
        plans->certainTravelBytes += plan.travelBytes;
        plans->certainGrowthBytes += plan.growthBytes;
    }
    if (plans->count < maxPlannedFolders) {
        plans->folders[plans->count].nameHash = nameHash(name);
        plans->folders[plans->count].plan = plan;
    }
    plans->count++;
}

const FolderPlan *plannedFolder(const DiscsPlan *plans, int index, const char *name) {
    if (plans == nullptr || index < 0 || index >= plans->count || index >= maxPlannedFolders ||
        plans->folders[index].nameHash != nameHash(name))
        return nullptr;
    return &plans->folders[index].plan;
}
