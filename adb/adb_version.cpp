/*
 * Reads adb's version from two sources: the server's fixed reply to host:version, read as
 * hexadecimal fields, and the first line of the client's printed version text, from which the
 * trailing number is taken. Both return -1 for any shape they do not expect.
 */
#include "adb/adb_version.h"

#include <cstdint>
#include <cstring>

#include "adb/answer_text.h"

int versionFromServerReply(const char *reply, size_t length) {
    if (length < serverVersionReplyBytes || memcmp(reply, "OKAY", 4) != 0)
        return -1;
    int values[8];
    for (int i = 0; i < 8; i++)
        if ((values[i] = hexDigitValue(reply[4 + i])) < 0)
            return -1;
    // The first four hexadecimal digits give the payload length, and a version answer carries
    // exactly four: "OKAY0004001f" gives size 4 and version 0x1f, which is 31.
    const int size = ((values[0] * 16 + values[1]) * 16 + values[2]) * 16 + values[3];
    if (size != 4)
        return -1;
    return ((values[4] * 16 + values[5]) * 16 + values[6]) * 16 + values[7];
}

int versionFromToolOutput(const char *output) {
    const char *at = output;
    const char *line = nullptr;
    size_t length = 0;
    if (!nextLine(&at, &line, &length))
        return -1;
    // The digits at the end of the first line ("... version 1.0.41").
    size_t end = length;
    // Trailing spaces and tabs are stripped first, so "1.0.41 " still ends in digits.
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        end--;
    size_t start = end;
    while (start > 0 && line[start - 1] >= '0' && line[start - 1] <= '9')
        start--;
    uint64_t value = 0;
    // The trailing digits must follow a dot: "1.0.41" gives 41, while "version 41", a line of only
    // digits, or a line with no trailing digits gives -1.
    if (start == end || start == 0 || line[start - 1] != '.' ||
        !decimalValue(line + start, end - start, &value) || value > 0xffff)
        return -1;
    return static_cast<int>(value);
}
