#include "cabinet/disc_plan.h"

#include <cstdio>
#include <cstring>

#include "cabinet/answer_text.h"
#include "cabinet/command_quoting.h"
#include "cabinet/tool_runner.h"
#include "platform/platform.h"

constexpr size_t planPathSize = 4096;
constexpr int deepestFolder = 32;
// The cabinet's answer: a line of about 80 bytes a file, so some 1500 files a folder.
constexpr int32_t listingSize = 131072;
constexpr uint32_t listingLimitMs = 60000;

namespace {

// Whether `listing` holds `line` as one whole line of its own.
bool holdsLine(const char *listing, const char *line) {
    const size_t length = strlen(line);
    for (const char *at = strstr(listing, line); at != nullptr; at = strstr(at + 1, line)) {
        const bool starts = at == listing || at[-1] == '\n';
        const char after = at[length];
        if (starts && (after == '\0' || isLineEnd(after)))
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
                                  memcmp(p, remoteFolder, folderLength) == 0 &&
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
    weighing->plan->localBytes += size;
    char remote[planPathSize];
    char line[planPathSize + 64];
    const bool held =
        weighing->listing != nullptr && textAsUtf8(relative, remote, sizeof remote) &&
        snprintf(line, sizeof line, "%llu %lld %s/%s", static_cast<unsigned long long>(size),
                 static_cast<long long>(modified), weighing->remoteFolder,
                 remote) < static_cast<int>(sizeof line) &&
        holdsLine(weighing->listing, line);
    if (!held)
        weighing->plan->travelBytes += size;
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
    *plan = {0, 0, false};
    plan->certain =
        result >= 0 && result != childStillRunning && whole && understood(listing, remoteFolder);
    Weighing weighing = {localFolder, "", 0, remoteFolder, plan->certain ? listing : nullptr, plan};
    listFolder(localFolder, weighEntry, &weighing);
}

void planDiscFolder(const char *serial, const char *localFolder, const char *name,
                    FolderPlan *plan) {
    char utf8Name[planPathSize];
    char remoteFolder[planPathSize];
    char quotedFolder[planPathSize];
    char deviceCommand[planPathSize];
    char arguments[planPathSize];
    static char listing[listingSize]; // one operation at a time asks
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
    planFromListing(localFolder, remoteFolder, listing, result, whole, plan);
}

void startDiscsPlan(DiscsPlan *plans) {
    plans->certain = true;
    plans->travelBytes = 0;
    plans->certainTravelBytes = 0;
    plans->count = 0;
}

void addToDiscsPlan(DiscsPlan *plans, const char *name, const FolderPlan &plan) {
    plans->certain = plans->certain && plan.certain;
    plans->travelBytes += plan.travelBytes;
    if (plan.certain)
        plans->certainTravelBytes += plan.travelBytes;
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
