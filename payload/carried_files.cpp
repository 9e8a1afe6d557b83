/*
 * Checks that the tool files unpacked into the work folder are still present, not empty and
 * readable. runRefusedByToolFiles uses that check to tell whether a failed tool run was caused by
 * those files.
 */
#include "payload/carried_files.h"

#include <cstdio>

#include "app/app_state.h"
#include "platform/platform.h"

const char filesRefusedText[] = "Antivirus (or another program)\nremoved or blocked Quillmere's\n"
                                "files. Allow Quillmere, then\nstart it again.";
const char filesRefusedCause[] =
    "Antivirus blocked Quillmere's\nfiles. Allow Quillmere, then\nstart it again.";

namespace {

// Enough of a file's start to know that it can be read.
constexpr size_t readBytes = 64;

bool fileIsThere(const char *workDir, const ToolFile &tool) {
    char path[pathSize];
    const int length =
        snprintf(path, sizeof path, "%s%c%s", workDir, platformPathSeparator, tool.fileName);
    // A cut path would name another file, so it counts as missing.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return false;
    uint64_t size = 0;
    if (!fileSize(path, &size) || size == 0)
        return false;
    char start[readBytes];
    // A 10-byte file must give back all 10 bytes; a larger one must give back its first 64.
    const size_t wanted = size < readBytes ? static_cast<size_t>(size) : readBytes;
    return readFileStart(path, start, wanted) == static_cast<int64_t>(wanted);
}

} // namespace

bool carriedToolFilesIntact() {
    char workDir[pathSize];
    copyWorkDir(workDir, sizeof workDir);
    if (workDir[0] == '\0')
        return false;
    for (int i = 0; i < platformToolFileCount; i++)
        if (!fileIsThere(workDir, platformToolFiles[i]))
            return false;
    return true;
}

bool runRefusedByToolFiles(int32_t result) {
    if (exitMeansLibraryRefused(result))
        return true;
    // A negative result is blamed on the files only after they were once unpacked and are no
    // longer intact.
    return result < 0 && appState.adbReady.load() && !carriedToolFilesIntact();
}
