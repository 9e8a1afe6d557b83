/*
 * Rewrites Debian adb 29's output as another build prints it, chunk by chunk as the pipe delivers
 * it. Small parsers move a shared cursor `at` through a line, and splitTraceLine uses them to
 * accept only the whole trace shape. asCurrentBuildLine rebuilds an accepted line in logcat order,
 * stamped with the current wall-clock milliseconds. AdbOutputRewriter::take passes bytes through
 * for Debian, adds CR before each LF for Windows, and for Current holds bytes in `held` until a
 * newline; finish then flushes any unended line.
 */
#include "tests/adb_cabinet/adb_as_built_output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes `count` digits, or one digit or more when `count` is 0; false when they are not there.
bool digits(const std::string &line, size_t &at, size_t count) {
    const size_t start = at;
    while (at < line.size() && isDigit(line[at]) && (count == 0 || at - start < count))
        at++;
    return at > start && (count == 0 || at - start == count);
}

bool literal(const std::string &line, size_t &at, char wanted) {
    if (at >= line.size() || line[at] != wanted)
        return false;
    at++;
    return true;
}

void blanks(const std::string &line, size_t &at) {
    while (at < line.size() && line[at] == ' ')
        at++;
}

// The parts of an adb 29 trace line: "TAG S MM-DD HH:MM:SS PID TID FILE:LINE] MESSAGE".
struct TraceParts {
    std::string tag;
    char severity;
    std::string date;
    long process;
    long thread;
    std::string source;
    std::string message;
};

bool splitTraceLine(const std::string &line, TraceParts &parts) {
    const size_t tagEnd = line.find(' ');
    // The tag must be non-empty and be followed by a blank, a severity and at least one more byte,
    // so "adb D" alone is rejected.
    if (tagEnd == 0 || tagEnd == std::string::npos || tagEnd + 2 >= line.size())
        return false;
    parts.tag = line.substr(0, tagEnd);
    parts.severity = line[tagEnd + 1];
    if (strchr("VDIWEF", parts.severity) == nullptr)
        return false;
    size_t at = tagEnd + 2;
    // Skips the blank before the month, so the date reads "12-11 13:23:25" with no leading space.
    const size_t dateStart = at + 1;
    if (!literal(line, at, ' ') || !digits(line, at, 2) || !literal(line, at, '-') ||
        !digits(line, at, 2) || !literal(line, at, ' ') || !digits(line, at, 2) ||
        !literal(line, at, ':') || !digits(line, at, 2) || !literal(line, at, ':') ||
        !digits(line, at, 2))
        return false;
    parts.date = line.substr(dateStart, at - dateStart);
    blanks(line, at);
    const size_t processStart = at;
    if (!digits(line, at, 0))
        return false;
    // digits has already confirmed the run, so atol stops at the blank after it.
    parts.process = atol(line.c_str() + processStart);
    blanks(line, at);
    const size_t threadStart = at;
    if (!digits(line, at, 0) || !literal(line, at, ' '))
        return false;
    parts.thread = atol(line.c_str() + threadStart);
    const size_t sourceEnd = line.find("] ", at);
    if (sourceEnd == std::string::npos || sourceEnd == at)
        return false;
    parts.source = line.substr(at, sourceEnd - at);
    // A line such as "... 22687 no source here" fails here, since the text before "] " must be a
    // single word like adb_io.cpp:107.
    if (parts.source.find(' ') != std::string::npos)
        return false;
    parts.message = line.substr(sourceEnd + 2);
    return true;
}

int nowMilliseconds() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // Gives only the sub-second part, 0 to 999, which fits the %03d in the stamp.
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
}

} // namespace

AdbBuild adbBuildNamed(const char *name) {
    if (name != nullptr && strcmp(name, "windows") == 0)
        return AdbBuild::Windows;
    if (name != nullptr && strcmp(name, "current") == 0)
        return AdbBuild::Current;
    return AdbBuild::Debian;
}

const char *adbBuildName(AdbBuild build) {
    switch (build) {
    case AdbBuild::Windows:
        return "windows";
    case AdbBuild::Current:
        return "current";
    case AdbBuild::Debian:
        break;
    }
    return "debian";
}

const char *adbLineEnd(AdbBuild build) { return build == AdbBuild::Windows ? "\r\n" : "\n"; }

std::string asCurrentBuildLine(const std::string &line, int milliseconds) {
    TraceParts parts;
    if (!splitTraceLine(line, parts))
        return line;
    // As current builds' logger formats it: date and milliseconds, process and thread, severity,
    // the tag padded to eight, then the source and line before the message.
    char head[160];
    // For example, 5310 pads to " 5310" while 22687 fills the width, and tag "adb" becomes "adb
    // " before " : ".
    snprintf(head, sizeof head, "%s.%03d %5ld %5ld %c %-8s: ", parts.date.c_str(), milliseconds,
             parts.process, parts.thread, parts.severity, parts.tag.c_str());
    return head + parts.source + " " + parts.message;
}

std::string AdbOutputRewriter::take(const char *bytes, size_t count) {
    std::string out;
    switch (build) {
    case AdbBuild::Debian:
        out.assign(bytes, count);
        break;
    case AdbBuild::Windows:
        // The C runtime's text mode: every line end gets its CR, whatever the line holds.
        out.reserve(count + count / 16);
        for (size_t i = 0; i < count; i++) {
            if (bytes[i] == '\n')
                out += '\r';
            out += bytes[i];
        }
        break;
    case AdbBuild::Current:
        for (size_t i = 0; i < count; i++) {
            if (bytes[i] != '\n') {
                held += bytes[i];
                continue;
            }
            // A line split across reads is reshaped only once its newline arrives, and it is
            // stamped with that moment.
            out += asCurrentBuildLine(held, nowMilliseconds());
            out += '\n';
            held.clear();
        }
        break;
    }
    return out;
}

std::string AdbOutputRewriter::finish() {
    // A line cut off as adb ended keeps whatever shape it can still be given.
    std::string out =
        build == AdbBuild::Current ? asCurrentBuildLine(held, nowMilliseconds()) : std::string();
    // Cleared so that a second finish yields nothing; for Current, an empty `held` fails the split
    // and returns "".
    held.clear();
    return out;
}
