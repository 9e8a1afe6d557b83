#include "adb/adb_trace.h"

#include "adb/answer_text.h"

#include <cstdlib>
#include <cstring>

namespace {

enum TraceState { AtLineStart = 0, InText = 1, InTrace = 2 };

// Every trace head ends within this many bytes; a line held this long is told apart at once.
constexpr int headBytes = 320;
// An output that ends in the middle of a line this long that could still be trace was cut off
// while adb traced; anything shorter is adb's own.
constexpr int cutTraceBytes = 7;

enum class Shape { Trace, NotTrace, Unsure }; // Unsure: the bytes so far may still begin a trace

// Walks a line's head token by token. A step past the bytes there are leaves the walk `short`:
// what follows could still make it a trace line.
struct Walk {
    const char *at;
    const char *end;
    bool failed;
    bool ranOut;
    bool going() const { return !failed && !ranOut; }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' '; }
bool isSeverity(char c) { return c != '\0' && strchr("VDIWEF", c) != nullptr; }
bool isTagCharacter(char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7f; }
bool isPaddedTagCharacter(char c) { return isTagCharacter(c) && c != ':'; }
bool isSourceCharacter(char c) { return isTagCharacter(c) && c != ':' && c != ']'; }

void literal(Walk &walk, char wanted) {
    if (!walk.going())
        return;
    if (walk.at == walk.end)
        walk.ranOut = true;
    else if (*walk.at != wanted)
        walk.failed = true;
    else
        walk.at++;
}

void one(Walk &walk, bool (*fits)(char)) {
    if (!walk.going())
        return;
    if (walk.at == walk.end)
        walk.ranOut = true;
    else if (!fits(*walk.at))
        walk.failed = true;
    else
        walk.at++;
}

// Between `least` and `most` characters that fit.
void run(Walk &walk, bool (*fits)(char), int least, int most) {
    if (!walk.going())
        return;
    int count = 0;
    while (count < most && walk.at < walk.end && fits(*walk.at)) {
        walk.at++;
        count++;
    }
    if (count < most && walk.at == walk.end)
        walk.ranOut = true; // the run may go on in bytes not read yet
    else if (count < least)
        walk.failed = true;
}

// "12-11 13:23:25"
void date(Walk &walk) {
    run(walk, isDigit, 2, 2);
    literal(walk, '-');
    run(walk, isDigit, 2, 2);
    literal(walk, ' ');
    run(walk, isDigit, 2, 2);
    literal(walk, ':');
    run(walk, isDigit, 2, 2);
    literal(walk, ':');
    run(walk, isDigit, 2, 2);
}

// " 22687 22687" and the like: process and thread, each padded to five places.
void processAndThread(Walk &walk) {
    run(walk, isBlank, 1, 8);
    run(walk, isDigit, 1, 10);
    run(walk, isBlank, 1, 8);
    run(walk, isDigit, 1, 20);
    literal(walk, ' ');
}

// "adb D 12-11 13:23:25 22687 22687 adb_io.cpp:107] "
void androidBaseHead(Walk &walk) {
    run(walk, isTagCharacter, 1, 64);
    literal(walk, ' ');
    one(walk, isSeverity);
    literal(walk, ' ');
    date(walk);
    processAndThread(walk);
    run(walk, isSourceCharacter, 1, 128);
    literal(walk, ':');
    run(walk, isDigit, 1, 10);
    literal(walk, ']');
    literal(walk, ' ');
}

// "12-11 13:23:25.123 22687 22687 D adb     : "
void logcatHead(Walk &walk) {
    date(walk);
    literal(walk, '.');
    run(walk, isDigit, 3, 3);
    processAndThread(walk);
    one(walk, isSeverity);
    literal(walk, ' ');
    run(walk, isPaddedTagCharacter, 1, 64);
    run(walk, isBlank, 0, 64);
    literal(walk, ':');
    literal(walk, ' ');
}

Shape shapeOf(const char *line, size_t length, size_t *headLength) {
    void (*const heads[])(Walk &) = {androidBaseHead, logcatHead};
    Shape shape = Shape::NotTrace;
    for (void (*head)(Walk &) : heads) {
        Walk walk = {line, line + length, false, false};
        head(walk);
        if (walk.going()) {
            *headLength = static_cast<size_t>(walk.at - line);
            return Shape::Trace;
        }
        if (walk.ranOut)
            shape = Shape::Unsure;
    }
    return shape;
}

// Appends what fits; what does not is counted and dropped.
void keep(TraceReader *reader, const char *bytes, size_t count, char *output, size_t capacity,
          size_t *position) {
    const size_t room = capacity > *position ? capacity - *position : 0;
    const size_t taken = count < room ? count : room;
    memcpy(output + *position, bytes, taken);
    *position += taken;
    reader->dropped += count - taken;
}

void countTraceLine(TraceReader *reader) {
    reader->line[reader->held] = '\0';
    reader->fileBytes += traceLineFileBytes(reader->line);
    reader->traceLines++;
    reader->held = 0;
    reader->state = AtLineStart;
}

uint32_t littleEndian32(const unsigned char *bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

void startTrace(TraceReader *reader) {
    reader->state = AtLineStart;
    reader->held = 0;
    reader->line[0] = '\0';
    reader->fileBytes = 0;
    reader->traceLines = 0;
    reader->dropped = 0;
}

bool isTraceLine(const char *line, size_t length) {
    size_t headLength = 0;
    return shapeOf(line, length, &headLength) == Shape::Trace;
}

uint64_t traceLineFileBytes(const char *line) {
    size_t headLength = 0;
    if (shapeOf(line, strlen(line), &headLength) != Shape::Trace)
        return 0;
    // The logcat-like shape puts the source and line after the head.
    const char *write = line + headLength;
    if (strncmp(write, "writex: fd=", 11) != 0) {
        write = strchr(write, ' ');
        if (write == nullptr || strncmp(write + 1, "writex: fd=", 11) != 0)
            return 0;
        write++;
    }
    const char *lengthField = strstr(write, " len=");
    if (lengthField == nullptr)
        return 0;
    char *end = nullptr;
    const uint64_t length = strtoull(lengthField + 5, &end, 10);
    if (end == lengthField + 5 || *end != ' ')
        return 0;
    // The first eight bytes written, as hexadecimal.
    unsigned char head[8];
    for (int i = 0; i < 8; i++) {
        const int high = hexDigitValue(end[1 + 2 * i]);
        const int low = high < 0 ? -1 : hexDigitValue(end[2 + 2 * i]);
        if (low < 0)
            return 0;
        head[i] = static_cast<unsigned char>(high << 4 | low);
    }
    if (memcmp(head, "DATA", 4) == 0)
        return length >= 8 ? length - 8 : 0;
    if (memcmp(head, "SEND", 4) == 0) {
        // SEND, its path's length and path; then DATA with the file and DONE, 8 bytes each.
        const uint64_t request = 8 + static_cast<uint64_t>(littleEndian32(head + 4));
        return length >= request + 16 ? length - request - 16 : 0;
    }
    return 0;
}

void readTrace(TraceReader *reader, const char *bytes, size_t count, char *output, size_t capacity,
               size_t *position) {
    for (size_t i = 0; i < count; i++) {
        const char c = bytes[i];
        switch (reader->state) {
        case AtLineStart: {
            reader->line[reader->held++] = c;
            if (c != '\n' && reader->held < headBytes)
                break; // told apart once the line ends, or once its head must have ended
            size_t headLength = 0;
            if (shapeOf(reader->line, static_cast<size_t>(reader->held), &headLength) ==
                Shape::Trace) {
                if (c == '\n')
                    countTraceLine(reader);
                else
                    reader->state = InTrace;
                break;
            }
            // adb's own line: what was held goes out as it came.
            keep(reader, reader->line, static_cast<size_t>(reader->held), output, capacity,
                 position);
            reader->held = 0;
            reader->state = c == '\n' ? AtLineStart : InText;
            break;
        }
        case InText:
            keep(reader, &c, 1, output, capacity, position);
            if (c == '\n')
                reader->state = AtLineStart;
            break;
        default: // InTrace
            if (reader->held < traceLineBytes - 1)
                reader->line[reader->held++] = c;
            if (c == '\n')
                countTraceLine(reader);
            break;
        }
    }
}

void endTrace(TraceReader *reader, char *output, size_t capacity, size_t *position) {
    if (reader->state == AtLineStart && reader->held > 0) {
        size_t headLength = 0;
        const Shape shape = shapeOf(reader->line, static_cast<size_t>(reader->held), &headLength);
        // A trace line cut off as adb ended leaves nothing behind.
        const bool cutTrace =
            shape == Shape::Trace || (shape == Shape::Unsure && reader->held >= cutTraceBytes);
        if (!cutTrace)
            keep(reader, reader->line, static_cast<size_t>(reader->held), output, capacity,
                 position);
    }
    reader->held = 0;
    reader->state = AtLineStart;
}
