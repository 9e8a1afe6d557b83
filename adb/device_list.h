// Reading the tool's list of connected devices.
#pragma once

#include <cstddef>
#include <cstdint>

// What is known of the link to the cabinet: the states the device list shows, and what the
// probe adds from the devices' own answers.
enum LinkState : int32_t {
    NoCabinet = 0,
    Ready = 1,
    Unauthorized = 2,
    Offline = 3,
    NoPermission = 4,    // a device this user may not open (Linux without the udev rule)
    NotACabinet = 5,     // only devices that answered as something else, a phone say
    SeveralCabinets = 6, // more than one cabinet at once: which one is meant cannot be told
    NotAnswering = 7,    // a device that may be the cabinet has not said what it is yet
};

// Classifies a device list: a usable device anywhere wins; without one, the last unauthorised
// (or still authorising), offline or unopenable device decides; lines without a tab, and states
// we do not know, are ignored.
LinkState classifyDeviceList(const char *output);

// A device's serial as the tool lists it, and as a run is pinned to it.
constexpr size_t serialSize = 128;

constexpr int maxListedDevices = 16;

enum class DeviceState { Usable, Unauthorized, Offline, NoPermission, Other };

struct ListedDevice {
    char serial[serialSize]; // the text before the tab, cut to fit
    DeviceState state;
};

struct DeviceList {
    LinkState summary; // what the whole list says, as classifyDeviceList gives it
    LinkState waiting; // what the devices that are not usable say, as if they were alone
    int count;         // the first maxListedDevices device lines
    ListedDevice devices[maxListedDevices];
};

// Splits the output into lines at runs of line-end characters; every line that holds a tab is a
// device line. A state is matched as a word right after a tab anywhere in the line: "device" is
// usable, "unauthorized" and "authorizing" wait for the user's consent on the device, "offline",
// and "no permissions" (Linux: the USB device cannot be opened by this user); anything else is
// ignored. The summary: a usable device anywhere wins; without one, the last line in one of the
// other known states decides (`waiting`); otherwise no cabinet.
void parseDeviceList(const char *output, DeviceList *list);
