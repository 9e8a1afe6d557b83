#include <cstdio>
#include <cstring>

#include "adb/command_quoting.h"
#include "adb/tool_runner.h"
#include "adb/transfer_progress.h"
#include "app/app_state.h"
#include "cabinet/archive_folder.h"
#include "cabinet/disc_plan.h"
#include "cabinet/disc_sizes.h"
#include "cabinet/operations.h"
#include "platform/platform.h"

constexpr size_t commandSize = 520;
// A file's own copy names both its paths in full, within what the tool runner takes.
constexpr size_t commandLineBytes = 1700;
static const char pathTooLongText[] = "Folder path too long.\nMove Quillmere to a\nshorter folder.";
static const char unreadableText[] = "Cannot read the discs folder.\nCheck its permissions.";

struct DiscListing {
    const char *serial;
    const char *discsFolder;
    const DiscsPlan *plans;
    int index; // of the disc folder in the listing
    bool foldersMade;
    bool failed;
    TransferProgress progress; // of every disc folder together
    char output[4096];
};

// adb's own failure words begin a line of its answer; its success line begins with the folder's
// path instead.
static bool carriesFailureWords(const char *output) {
    for (const char *line = output; *line != '\0';) {
        if (strncmp(line, "error:", 6) == 0 || strncmp(line, "adb: error:", 11) == 0 ||
            strncmp(line, "adb: failed", 11) == 0)
            return true;
        const char *end = strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return false;
}

// Ends the copy, and with it the install, as failed: no later folder is sent.
static bool stopCopy(DiscListing *listing, const char *message) {
    failOperation(message);
    listing->failed = true;
    return false;
}

// The cabinet's folders are made once, as soon as the listing is open, whatever it holds.
static void makeCabinetFolders(DiscListing *listing) {
    if (listing->foldersMade)
        return;
    listing->foldersMade = true;
    runAdbOn(listing->serial, "shell mkdir -p /sdcard/roms/system /sdcard/roms/saves",
             listing->output, sizeof listing->output, 20000);
}

static bool isDiscFolder(const char *name, bool isFolder) { return isFolder && name[0] != '.'; }

const char noDiscsFolderText[] = "No discs folder was found\nbeside Quillmere.";
const char discsInsideArchiveText[] =
    "No discs folder was found\nbeside Quillmere. Extract the\nZIP and start it from there.";

// The discs folder beside the executable at `executable`; false when its path does not fit.
static bool discsFolderBeside(const char *executable, char *discs, size_t size) {
    char folder[pathSize];
    snprintf(folder, sizeof folder, "%s", executable);
    if (char *last = strrchr(folder, platformPathSeparator))
        *last = '\0'; // no separator at all: the whole path is taken as the folder
    return snprintf(discs, size, "%s%cdiscs", folder, platformPathSeparator) <
               static_cast<int>(size) &&
           strlen(discs) <= platformLongestListedFolder;
}

// The discs folder beside the executable; false (the operation has failed) when its path does
// not fit.
static bool discsFolderPath(char *discs, size_t size) {
    char executable[pathSize] = "";
    if (!executablePath(executable, sizeof executable) ||
        !discsFolderBeside(executable, discs, size)) {
        failOperation(pathTooLongText);
        return false;
    }
    return true;
}

const char *noDiscsFolderNote(const char *executable) {
    char discs[pathSize];
    if (!discsFolderBeside(executable, discs, sizeof discs) || pathKind(discs) == PathKind::Folder)
        return nullptr;
    return insideArchiveFolder(executable) ? discsInsideArchiveText : noDiscsFolderText;
}

// A disc folder's path here; false when it does not fit.
static bool discFolderPath(const char *discsFolder, const char *name, char *path, size_t size) {
    return snprintf(path, size, "%s%c%s", discsFolder, platformPathSeparator, name) <
           static_cast<int>(size);
}

struct Weighing {
    const char *serial;
    const char *discsFolder;
    DiscsPlan *plans;
};

static bool weighDiscFolder(const char *name, bool isFolder, void *context) {
    Weighing *weighing = static_cast<Weighing *>(context);
    char path[commandSize];
    if (!isDiscFolder(name, isFolder) ||
        !discFolderPath(weighing->discsFolder, name, path, sizeof path))
        return true;
    FolderPlan plan;
    planDiscFolder(weighing->serial, path, name, &plan);
    addToDiscsPlan(weighing->plans, name, plan);
    return true;
}

bool planDiscs(const char *serial, DiscsPlan *plans) {
    startDiscsPlan(plans);
    char discs[pathSize];
    if (!discsFolderPath(discs, sizeof discs))
        return false;
    Weighing weighing = {serial, discs, plans};
    if (pathKind(discs) == PathKind::Folder && !listFolder(discs, weighDiscFolder, &weighing)) {
        failOperation(unreadableText);
        return false;
    }
    return true;
}

// A copy of one file of a disc folder, as a folder holding a huge file the cabinet has already
// sends its other files.
struct FileCopy {
    DiscListing *listing;
    const char *name; // the disc folder's
    bool failed;
    bool tooLong;
};

// Sends one file that travels to its place below /sdcard/roms/NAME. It goes without --sync: for a
// single file adb's --sync compares the times alone, and would pass over a file whose size alone
// changed; a plain push gives it the local file's time all the same.
static void pushOneFile(const char *localPath, const char *relative, uint64_t size, void *context) {
    FileCopy *copy = static_cast<FileCopy *>(context);
    if (copy->failed)
        return;
    DiscListing *listing = copy->listing;
    char remote[commandLineBytes];
    char quotedLocal[commandLineBytes];
    char quotedRemote[commandLineBytes];
    char command[commandLineBytes];
    const bool remoteFits = snprintf(remote, sizeof remote, "/sdcard/roms/%s/%s", copy->name,
                                     relative) < static_cast<int>(sizeof remote);
    quoteArgument(localPath, quotedLocal, sizeof quotedLocal);
    quoteArgument(remote, quotedRemote, sizeof quotedRemote);
    // A cut path would send the file to the wrong place, or none: refused, never cut.
    const bool fits = remoteFits && strlen(quotedLocal) + 1 < sizeof quotedLocal &&
                      strlen(quotedRemote) + 1 < sizeof quotedRemote &&
                      snprintf(command, sizeof command, "push %s %s", quotedLocal, quotedRemote) <
                          static_cast<int>(sizeof command);
    if (!fits) {
        copy->failed = true;
        copy->tooLong = true;
        return;
    }
    const int32_t result =
        runAdbMeasured(listing->serial, command, listing->output, sizeof listing->output,
                       pushLimitMs(size), &listing->progress, size);
    if (result == 0 && !carriesFailureWords(listing->output)) {
        endTransferRun(&listing->progress, size);
        return;
    }
    char message[512];
    snprintf(message, sizeof message, "Copying discs failed.\n%.60s\n%.300s", copy->name,
             listing->output);
    failOperationFrom(message, listing->output, result);
    copy->failed = true;
}

// The folder holds a file of 4 GiB or more that the cabinet holds as it is here, which adb's
// older sync stat would send again: the files that travel go one by one and that one stays. True
// when the folder went so, whether or not its files arrived (`listing->failed` says which); false
// when the cabinet's answer is no longer certain, and the folder is to be sent as a whole.
static bool pushFileByFile(DiscListing *listing, const char *path, const char *name) {
    FileCopy copy = {listing, name, false, false};
    if (!visitTravellers(listing->serial, path, name, pushOneFile, &copy) && !copy.failed)
        return false;
    if (copy.tooLong)
        stopCopy(listing, pathTooLongText);
    listing->failed = copy.failed;
    return true;
}

static bool pushDiscFolder(const char *name, bool isFolder, void *context) {
    DiscListing *listing = static_cast<DiscListing *>(context);
    makeCabinetFolders(listing);
    if (!isDiscFolder(name, isFolder))
        return true;
    setStatusText("Copying discs...\n%.60s\n(this can take a while)", name);
    char path[commandSize];
    char quoted[commandSize];
    char command[commandSize];
    const bool pathFits = discFolderPath(listing->discsFolder, name, path, sizeof path);
    quoteArgument(path, quoted, sizeof quoted);
    // With --sync adb sends only the files the cabinet does not hold as they are here, and the
    // folder lands where a plain push puts it.
    const int commandLength =
        snprintf(command, sizeof command, "push --sync %s /sdcard/roms/", quoted);
    // A cut path would send the wrong folder, or none: refused, never cut.
    if (!pathFits || strlen(quoted) + 1 >= sizeof quoted ||
        commandLength >= static_cast<int>(sizeof command))
        return stopCopy(listing, pathTooLongText);
    // The figures weighed before the copy began; a folder that was not weighed then (one that
    // came since) is weighed now.
    FolderPlan weighedNow;
    const FolderPlan *plan = plannedFolder(listing->plans, listing->index++, name);
    if (plan == nullptr) {
        planDiscFolder(listing->serial, path, name, &weighedNow);
        plan = &weighedNow;
    }
    if (plan->certain && plan->holdsHugeFile && pushFileByFile(listing, path, name))
        return !listing->failed;
    const int32_t result =
        runAdbMeasured(listing->serial, command, listing->output, sizeof listing->output,
                       pushLimitMs(plan->localBytes), &listing->progress, plan->travelBytes);
    if (result == 0 && !carriesFailureWords(listing->output)) {
        endTransferRun(&listing->progress, plan->travelBytes);
        return true;
    }
    char message[512];
    snprintf(message, sizeof message, "Copying discs failed.\n%.60s\n%.300s", name,
             listing->output);
    failOperationFrom(message, listing->output, result);
    listing->failed = true;
    return false;
}

static bool anyEntry(const char *, bool, void *) { return false; }

bool checkDiscsFolder() {
    char discs[pathSize];
    if (!discsFolderPath(discs, sizeof discs))
        return false;
    // A folder that is there but cannot be listed would send no disc at all, unseen.
    if (pathKind(discs) == PathKind::Folder && !listFolder(discs, anyEntry, nullptr)) {
        failOperation(unreadableText);
        return false;
    }
    return true;
}

bool pushDiscs(const char *serial, const DiscsPlan *plans) {
    char discs[pathSize];
    if (!discsFolderPath(discs, sizeof discs))
        return false;
    if (pathKind(discs) != PathKind::Folder)
        return true;
    // Every folder is weighed before the first push, so that the figure on the progress line
    // counts towards one total of what travels and never goes back between folders.
    static DiscsPlan weighedHere; // one operation at a time copies
    if (plans == nullptr) {
        if (!planDiscs(serial, &weighedHere))
            return false;
        plans = &weighedHere;
    }
    DiscListing listing;
    listing.serial = serial;
    listing.discsFolder = discs;
    listing.plans = plans;
    listing.index = 0;
    listing.foldersMade = false;
    listing.failed = false;
    beginTransfer(&listing.progress, plans->travelBytes);
    if (!listFolder(discs, pushDiscFolder, &listing))
        return stopCopy(&listing, unreadableText);
    makeCabinetFolders(&listing);
    if (!listing.failed && listing.progress.total > 0)
        showTransferDone(&listing.progress);
    return !listing.failed;
}
