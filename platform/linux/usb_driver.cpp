#include "platform/platform.h"

// Linux binds no driver to adb's interface: adb opens the device itself, and a device this user
// may not open is listed as "no permissions", which the window tells already.
bool adbInterfaceLacksDriver() { return false; }
