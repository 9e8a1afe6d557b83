#include "cabinet/installed_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cabinet/answer_text.h"
#include "cabinet/command_quoting.h"
#include "cabinet/sha1.h"
#include "cabinet/tool_runner.h"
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

bool answersHashAndSize(int32_t result, const char *answer, const char *path, const char *hash,
                        uint64_t size) {
    if (!answered(result))
        return false;
    const char *at = answer;
    const char *line = nullptr;
    size_t length = 0;
    // sha1sum: "HASH  PATH".
    const size_t pathLength = strlen(path);
    if (!nextLine(&at, &line, &length) || length != 40 + 2 + pathLength ||
        strncmp(line, hash, 40) != 0 || strncmp(line + 40, "  ", 2) != 0 ||
        strncmp(line + 42, path, pathLength) != 0)
        return false;
    // stat: the size alone.
    uint64_t stated = 0;
    if (!nextLine(&at, &line, &length) || !decimalValue(line, length, &stated) || stated != size)
        return false;
    return !nextLine(&at, &line, &length);
}

bool cabinetHoldsPackage(const char *serial, const char *package, uint16_t resourceId) {
    const void *bytes = nullptr;
    uint32_t size = 0;
    if (!resourceBytes(resourceId, &bytes, &size) || size == 0)
        return false;
    char arguments[1024];
    char answer[1024];
    snprintf(arguments, sizeof arguments, "shell pm path %s", package);
    int32_t result = runAdbOn(serial, arguments, answer, sizeof answer, 20000);
    char path[packagePathSize];
    if (!singlePackagePath(result, answer, path, sizeof path))
        return false;
    char deviceCommand[2 * packagePathSize];
    char quoted[2 * packagePathSize + 16];
    snprintf(deviceCommand, sizeof deviceCommand, "sha1sum '%s' && stat -c %%s '%s'", path, path);
    quoteArgument(deviceCommand, quoted, sizeof quoted);
    snprintf(arguments, sizeof arguments, "shell %s", quoted);
    result = runAdbOn(serial, arguments, answer, sizeof answer, hashLimitMs);
    char hash[sha1TextSize];
    sha1Text(bytes, size, hash);
    return answersHashAndSize(result, answer, path, hash, size);
}
