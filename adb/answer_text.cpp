/*
 * Small text helpers shared by the adb readers: walking NUL-terminated text line by line, and
 * turning hexadecimal or decimal digits into values.
 */
#include "adb/answer_text.h"

bool nextLine(const char **at, const char **line, size_t *length) {
    // Leading line ends are skipped first, so "\r\n" and blank lines never produce an empty line;
    // text holding only line ends returns false.
    while (isLineEnd(**at))
        (*at)++;
    if (**at == '\0')
        return false;
    *line = *at;
    while (**at != '\0' && !isLineEnd(**at))
        (*at)++;
    *length = static_cast<size_t>(*at - *line);
    return true;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool decimalValue(const char *start, size_t length, uint64_t *value) {
    // At most nineteen digits keeps the value below 10^19, which fits in a uint64_t (maximum about
    // 1.8×10^19), so the sum cannot overflow.
    if (length == 0 || length > 19)
        return false;
    uint64_t result = 0;
    for (size_t i = 0; i < length; i++) {
        if (start[i] < '0' || start[i] > '9')
            return false;
        result = result * 10 + static_cast<uint64_t>(start[i] - '0');
    }
    *value = result;
    return true;
}
