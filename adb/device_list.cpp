/*
 * Parses adb's device listing line by line. Each line holding a tab becomes a listed device: its
 * serial is the text before the first tab, and its state comes from a keyword search. The states
 * are then folded into one LinkState summary. classifyDeviceList runs the same parse and keeps
 * only that summary.
 */
#include "adb/device_list.h"

#include "adb/answer_text.h"

#include <cstdio>
#include <cstring>

// Finds `word` inside the line [begin, end).
static bool lineContains(const char *begin, const char *end, const char *word) {
    const size_t length = strlen(word);
    // The search stops once the word no longer fits before `end`, so it never reads past the line
    // even though the line is not NUL-terminated there.
    for (const char *at = begin; at + length <= end; at++)
        if (memcmp(at, word, length) == 0)
            return true;
    return false;
}

static DeviceState lineState(const char *begin, const char *end) {
    // The first keyword found decides, so a line holding both "\tdevice" and "\toffline" counts as
    // usable.
    if (lineContains(begin, end, "\tdevice"))
        return DeviceState::Usable;
    if (lineContains(begin, end, "\tunauthorized") || lineContains(begin, end, "\tauthorizing"))
        return DeviceState::Unauthorized;
    if (lineContains(begin, end, "\toffline"))
        return DeviceState::Offline;
    if (lineContains(begin, end, "\tno permissions"))
        return DeviceState::NoPermission;
    return DeviceState::Other;
}

static LinkState linkOf(DeviceState state) {
    switch (state) {
    case DeviceState::Usable:
        return Ready;
    case DeviceState::Unauthorized:
        return Unauthorized;
    case DeviceState::Offline:
        return Offline;
    case DeviceState::NoPermission:
        return NoPermission;
    case DeviceState::Other:
        break;
    }
    // Other has no link state of its own and maps to NoCabinet; parseDeviceList only calls this
    // for the other states.
    return NoCabinet;
}

void parseDeviceList(const char *output, DeviceList *list) {
    list->waiting = NoCabinet;
    list->count = 0;
    bool usable = false;
    const char *p = output;
    while (*p != '\0') {
        while (isLineEnd(*p))
            p++; // a run of line-end characters is one separator
        const char *begin = p;
        while (*p != '\0' && !isLineEnd(*p))
            p++;
        const char *end = p;
        // The first tab on the line ends the serial.
        const void *tab = memchr(begin, '\t', static_cast<size_t>(end - begin));
        if (begin == end || tab == nullptr)
            continue; // the heading, and anything else that is not a device line
        const DeviceState state = lineState(begin, end);
        if (state == DeviceState::Usable)
            usable = true;
        else if (state != DeviceState::Other)
            list->waiting = linkOf(state);
        // Lines past the sixteenth still count toward the summary but are not stored.
        if (list->count < maxListedDevices) {
            ListedDevice &device = list->devices[list->count++];
            // %.*s copies the serial only up to the tab; snprintf cuts a serial longer than 127
            // bytes and terminates it.
            snprintf(device.serial, sizeof device.serial, "%.*s",
                     static_cast<int>(static_cast<const char *>(tab) - begin), begin);
            device.state = state;
        }
    }
    list->summary = usable ? Ready : list->waiting;
}

LinkState classifyDeviceList(const char *output) {
    DeviceList list;
    parseDeviceList(output, &list);
    return list.summary;
}
