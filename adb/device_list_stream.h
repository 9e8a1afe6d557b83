// The stream "adb track-devices" writes: each device list as four hexadecimal digits of length
// and that many bytes of "SERIAL\tSTATE\n" lines, the first at once and then one at each change.
// adb's own lines (on starting its server, or finding one of another version) come between them
// and are passed over whole.
#pragma once

#include <cstddef>

struct DeviceListStream {
    char held[8192]; // the bytes not yet taken: a message or one of adb's lines may come in pieces
    size_t count;
};

void startDeviceListStream(DeviceListStream *stream);

// Takes the next `count` bytes of the stream and hands each whole list on, in order. Carriage
// returns are dropped: Windows' adb writes its lines through a text-mode runtime, and the lengths
// count none.
typedef void (*DeviceListTaker)(const char *list, size_t length, void *context);
void readDeviceListStream(DeviceListStream *stream, const char *bytes, size_t count,
                          DeviceListTaker take, void *context);
