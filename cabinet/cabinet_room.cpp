#include "cabinet/cabinet_room.h"

#include <cstdio>
#include <cstring>

#include "cabinet/answer_text.h"
#include "cabinet/disc_plan.h"
#include "cabinet/operations.h"
#include "cabinet/tool_runner.h"
#include "cabinet/transfer_progress.h"

// df counts whole blocks of 1024 bytes, rounded down: up to that much more may be free.
constexpr uint64_t dfRounding = 1024;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The `index`-th word of the line [begin, end), as a span; false when the line has fewer.
bool word(const char *begin, const char *end, int index, const char **start, size_t *length) {
    const char *p = begin;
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

bool freeBytesFromDf(int32_t result, const char *answer, uint64_t *bytes) {
    if (result != 0)
        return false;
    // The heading and one file system's line; more would leave /sdcard's unclear.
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
    if (!word(lines[0], headingEnd, 1, &start, &length) || !spanIs(start, length, "1K-blocks") ||
        !word(lines[0], headingEnd, 3, &start, &length) || !spanIs(start, length, "Available") ||
        !word(lines[1], valuesEnd, 3, &start, &length))
        return false;
    uint64_t blocks = 0;
    if (!decimalValue(start, length, &blocks) || blocks > UINT64_MAX / 1024)
        return false;
    *bytes = blocks * 1024;
    return true;
}

bool discsFitTheCabinet(const char *serial, const DiscsPlan *plans) {
    if (plans->travelBytes == 0)
        return true;
    char answer[4096];
    const int32_t result = runAdbOn(serial, "shell df /sdcard", answer, sizeof answer, 20000);
    uint64_t free = 0;
    if (!freeBytesFromDf(result, answer, &free) || plans->certainTravelBytes <= free + dfRounding)
        return true;
    char toCopy[32];
    char freeText[32];
    formatSize(plans->travelBytes, toCopy, sizeof toCopy);
    formatSize(free, freeText, sizeof freeText);
    char message[256];
    snprintf(message, sizeof message,
             "Not enough space on the cabinet.\n%s to copy, %s free.\nRemove some disc folders.",
             toCopy, freeText);
    failOperation(message);
    return false;
}
