// adb's trace of what it writes to its server (ADB_TRACE=rwx), read from the same pipe as its own
// output: the trace lines are taken out and counted, everything else is kept as adb wrote it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int traceLineBytes = 512;

// adb's builds write their trace in one of two shapes. Up to 34.0.3, the tag (the base name of the
// tool's first word: "adb", or "adb.exe" on Windows), severity, date, process, thread, source and
// line, then "]":
//   adb D 12-11 12:56:21  5310  5310 adb_io.cpp:107] writex: fd=6 len=65536 44415441f8ff... DATA...
// From 34.0.4 on, like logcat: date with milliseconds, process, thread, severity, tag, ":":
//   12-11 13:23:25.123 22687 22687 D adb     : adb_io.cpp:107 writex: fd=6 len=65544 44415441...
// Either may end in "\r\n". A line is trace only when its whole head has one of these shapes. The
// file data goes out as the sync protocol's DATA chunks ("DATA" and a length, then the bytes), or,
// for a small file, in one write with its SEND request and DONE.
struct TraceReader {
    int state;                 // where in a line the reader stands
    int held;                  // bytes of the line held while it is told apart
    char line[traceLineBytes]; // the line so far
    uint64_t fileBytes;        // file data the trace has shown written so far
    uint32_t traceLines;       // trace lines taken out so far
    uint64_t dropped;          // bytes of adb's own output that did not fit and were read past
};

void startTrace(TraceReader *reader);

// Reads `count` bytes of the tool's output. adb's own bytes are appended to `output` (whose
// capacity is `capacity` bytes, of which `*position` are used; nothing is written past it, and
// what does not fit is read and dropped), trace lines are counted and dropped. Every byte is read,
// so that the trace is counted to the end whatever else adb prints.
void readTrace(TraceReader *reader, const char *bytes, size_t count, char *output, size_t capacity,
               size_t *position);

// The output has ended: a line still held that is not trace is adb's own, and is kept.
void endTrace(TraceReader *reader, char *output, size_t capacity, size_t *position);

// Whether the line (without its line end) is trace: its head has one of the two shapes.
bool isTraceLine(const char *line, size_t length);

// The file bytes one trace line shows written: the data of a DATA chunk, or the data inside a
// small file's SEND; 0 for any other line.
uint64_t traceLineFileBytes(const char *line);
