#include "adb/device_list_stream.h"

#include <cstring>

#include "adb/answer_text.h"

namespace {

constexpr size_t lengthDigits = 4;

// A list's lines each end with a line feed and hold a tab between the serial and the state; an
// empty list says no device is there.
bool isDeviceList(const char *list, size_t length) {
    if (length == 0)
        return true;
    if (list[length - 1] != '\n')
        return false;
    for (const char *line = list; line < list + length;) {
        const char *end = static_cast<const char *>(memchr(line, '\n', list + length - line));
        if (memchr(line, '\t', static_cast<size_t>(end - line)) == nullptr)
            return false;
        line = end + 1;
    }
    return true;
}

bool allHexDigits(const char *bytes, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (hexDigitValue(bytes[i]) < 0)
            return false;
    return true;
}

} // namespace

void startDeviceListStream(DeviceListStream *stream) { stream->count = 0; }

void readDeviceListStream(DeviceListStream *stream, const char *bytes, size_t count,
                          DeviceListTaker take, void *context) {
    constexpr size_t capacity = sizeof stream->held;
    for (size_t i = 0; i < count; i++) {
        if (bytes[i] != '\r' && stream->count < capacity)
            stream->held[stream->count++] = bytes[i];
    }
    // Each pass begins at a message's start: a length is read there and nowhere else, so that a
    // number inside adb's own words ("starting now at tcp:5037") is never taken for one.
    size_t at = 0;
    for (;;) {
        const char *start = stream->held + at;
        const size_t left = stream->count - at;
        if (left == 0)
            break;
        if (left < lengthDigits && allHexDigits(start, left))
            break; // a length still arriving
        if (allHexDigits(start, lengthDigits < left ? lengthDigits : left)) {
            size_t length = 0;
            for (size_t i = 0; i < lengthDigits; i++)
                length = length * 16 + static_cast<size_t>(hexDigitValue(start[i]));
            if (lengthDigits + length <= capacity) {
                if (left < lengthDigits + length)
                    break; // the list still arriving
                if (isDeviceList(start + lengthDigits, length)) {
                    take(start + lengthDigits, length, context);
                    at += lengthDigits + length;
                    continue;
                }
            }
        }
        // One of adb's own lines, passed over once it has ended.
        const char *end = static_cast<const char *>(memchr(start, '\n', left));
        if (end == nullptr) {
            if (stream->count == capacity)
                at = stream->count; // a line longer than any of adb's: start afresh
            break;
        }
        at += static_cast<size_t>(end - start) + 1;
    }
    memmove(stream->held, stream->held + at, stream->count - at);
    stream->count -= at;
}
