#include "cabinet/installed_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "adb/answer_text.h"
#include "adb/command_quoting.h"
#include "adb/tool_runner.h"
#include "platform/platform.h"

constexpr uint32_t packagePathSize = 512;
// Reading a 168 MB package on a slow cabinet takes a few seconds.
constexpr uint32_t hashLimitMs = 60000;

namespace {

bool answered(int32_t result) { return result == 0; }

} // namespace

bool singlePackagePath(int32_t result, const char *answer, char *path, uint32_t size) {
    if (!answered(result))
        return false;
    const char *at = answer;
    const char *line = nullptr;
    size_t length = 0;
    int found = 0;
    while (nextLine(&at, &line, &length)) {
        if (length <= 8 || strncmp(line, "package:", 8) != 0 || length - 8 >= size)
            return false; // anything but a package path makes the answer uncertain
        memcpy(path, line + 8, length - 8);
        path[length - 8] = '\0';
        found++;
    }
    if (found != 1 || path[0] != '/')
        return false;
    // It goes into the cabinet's shell inside single quotes.
    for (const char *p = path; *p != '\0'; p++)
        if (*p == '\'' || static_cast<unsigned char>(*p) < ' ')
            return false;
    return true;
}

bool hashAndSizeFromAnswer(int32_t result, const char *answer, const char *path,
                           char hash[sha1TextSize], uint64_t *size) {
    if (!answered(result))
        return false;
    const char *at = answer;
    const char *line = nullptr;
    size_t length = 0;
    // sha1sum: "HASH  PATH".
    const size_t pathLength = strlen(path);
    if (!nextLine(&at, &line, &length) || length != 40 + 2 + pathLength ||
        strncmp(line + 40, "  ", 2) != 0 || strncmp(line + 42, path, pathLength) != 0)
        return false;
    for (size_t i = 0; i < 40; i++)
        if (hexDigitValue(line[i]) < 0)
            return false;
    memcpy(hash, line, 40);
    hash[40] = '\0';
    // stat: the size alone.
    if (!nextLine(&at, &line, &length) || !decimalValue(line, length, size))
        return false;
    return !nextLine(&at, &line, &length);
}

bool answersHashAndSize(int32_t result, const char *answer, const char *path, const char *hash,
                        uint64_t size) {
    char answeredHash[sha1TextSize];
    uint64_t answeredSize = 0;
    return hashAndSizeFromAnswer(result, answer, path, answeredHash, &answeredSize) &&
           strcmp(answeredHash, hash) == 0 && answeredSize == size;
}

void askHeldPackage(const char *serial, const char *package, uint16_t resourceId,
                    HeldPackage *held) {
    *held = {false, false, 0, 0};
    const void *bytes = nullptr;
    uint32_t size = 0;
    if (!resourceBytes(resourceId, &bytes, &size) || size == 0)
        return;
    held->bytes = size;
    char arguments[1024];
    char answer[1024];
    snprintf(arguments, sizeof arguments, "shell pm path %s", package);
    int32_t result = runAdbOn(serial, arguments, answer, sizeof answer, 20000);
    char path[packagePathSize];
    if (!singlePackagePath(result, answer, path, sizeof path)) {
        // Not there at all: the package manager says nothing and ends with 1.
        held->certain = result == 1 && answer[0] == '\0';
        return;
    }
    char deviceCommand[2 * packagePathSize];
    char quoted[2 * packagePathSize + 16];
    snprintf(deviceCommand, sizeof deviceCommand, "sha1sum '%s' && stat -c %%s '%s'", path, path);
    quoteArgument(deviceCommand, quoted, sizeof quoted);
    snprintf(arguments, sizeof arguments, "shell %s", quoted);
    result = runAdbOn(serial, arguments, answer, sizeof answer, hashLimitMs);
    char answeredHash[sha1TextSize];
    uint64_t answeredSize = 0;
    if (!hashAndSizeFromAnswer(result, answer, path, answeredHash, &answeredSize))
        return;
    char hash[sha1TextSize];
    sha1Text(bytes, size, hash);
    held->certain = true;
    held->same = strcmp(answeredHash, hash) == 0 && answeredSize == size;
    // An update of the cabinet's own package lives under /data and goes once the new one is in
    // place; the cabinet's own copy in its system image stays.
    held->replacedBytes = strncmp(path, "/data/", 6) == 0 ? answeredSize : 0;
}
