/*
 * Quotes one argument by the Windows command-line rules, so that a parser following those rules
 * reads it back as the one original argument.
 */
#include "adb/command_quoting.h"

void quoteArgument(const char *text, char *out, size_t size) {
    if (size == 0)
        return;
    size_t used = 0;
    auto put = [&](char c) {
        // One byte is always kept back for the terminating NUL; characters beyond that are
        // dropped.
        if (used + 1 < size)
            out[used++] = c;
    };
    put('"');
    for (const char *p = text;; p++) {
        size_t slashes = 0;
        while (*p == '\\') {
            slashes++;
            p++;
        }
        if (*p == '\0') {
            // Before the closing quote every backslash must be doubled.
            for (size_t i = 0; i < slashes * 2; i++)
                put('\\');
            break;
        }
        if (*p == '"') {
            // Backslashes before a quote are doubled, and one more escapes the quote itself: a\"b
            // comes out as "a\\\"b".
            for (size_t i = 0; i < slashes * 2 + 1; i++)
                put('\\');
        } else {
            for (size_t i = 0; i < slashes; i++)
                put('\\');
        }
        put(*p);
    }
    put('"');
    out[used] = '\0';
}
