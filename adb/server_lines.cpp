/*
 * Scans adb's printed output line by line for its server-start and version-mismatch lines, filling
 * a ServerLines, and keeps a process-wide count of server starts that callers bump with
 * noteServerStart and read with serverStartsSeen.
 */
#include "adb/server_lines.h"

#include <atomic>
#include <cstring>

#include "adb/answer_text.h"

namespace {

// Atomic, since runs on different threads may note starts at once.
std::atomic<uint32_t> serverStarts{0};

bool startsWith(const char *line, size_t length, const char *words) {
    const size_t wordsLength = strlen(words);
    return length >= wordsLength && memcmp(line, words, wordsLength) == 0;
}

// The number inside the parentheses that follow `words` in the line; 0 when there is none.
int numberAfter(const char *line, size_t length, const char *words) {
    const size_t wordsLength = strlen(words);
    // Returns at the first place `words` appears, e.g. "... doesn't match this client (40);
    // killing..." with "this client (" gives 40.
    for (size_t at = 0; at + wordsLength <= length; at++) {
        if (memcmp(line + at, words, wordsLength) != 0)
            continue;
        int value = 0;
        size_t digits = 0;
        // At most six digits, so the value stays below 1,000,000 and fits an int.
        for (size_t i = at + wordsLength;
             i < length && line[i] >= '0' && line[i] <= '9' && digits < 6; i++, digits++)
            value = value * 10 + (line[i] - '0');
        return value;
    }
    return 0;
}

} // namespace

void readServerLines(const char *output, size_t length, ServerLines *lines) {
    *lines = {false, false, 0, 0};
    const char *end = output + length;
    for (const char *line = output; line < end;) {
        // Skips the line-end characters, so blank lines and two-character line ends give no empty
        // line to match.
        while (line < end && isLineEnd(*line))
            line++;
        const char *lineEnd = line;
        while (lineEnd < end && !isLineEnd(*lineEnd))
            lineEnd++;
        const size_t lineLength = static_cast<size_t>(lineEnd - line);
        // Older builds say "* daemon not running. starting it now on port 5037 *" and
        // "* daemon started successfully *": the same beginnings.
        if (startsWith(line, lineLength, "* daemon not running") ||
            startsWith(line, lineLength, "* daemon started successfully"))
            lines->started = true;
        if (startsWith(line, lineLength, "adb server version (")) {
            lines->otherVersion = true;
            lines->serverVersion = numberAfter(line, lineLength, "adb server version (");
            lines->clientVersion = numberAfter(line, lineLength, "this client (");
        }
        line = lineEnd;
    }
}

void noteServerStart() { serverStarts.fetch_add(1); }

uint32_t serverStartsSeen() { return serverStarts.load(); }
