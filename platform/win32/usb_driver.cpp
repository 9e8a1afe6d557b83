// A cabinet whose adb interface has no driver: Windows lists the interface's device node (in
// Device Manager under "Other devices", with a yellow mark), but adb enumerates only the device
// interface a working driver registers, so it never sees the cabinet.
#include <windows.h>
// after windows.h, which they need
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <setupapi.h>

#include <cwchar>

#include "platform/platform.h"

namespace {

// adbd's USB interface: class ff, subclass 42, protocol 01, as the node's compatible id.
const wchar_t adbCompatibleId[] = L"USB\\Class_ff&SubClass_42&Prot_01";

// The device interface class every working adb driver registers, and adb.exe enumerates.
const GUID androidUsbInterface = {
    0xF72FE0D4, 0xCBCB, 0x407D, {0x88, 0x14, 0x9E, 0xD6, 0x73, 0xD0, 0xDD, 0x6B}};

// The node's problem code as a property (Vista on): {4340a6c5-...} 3.
const DEVPROPKEY problemCodeKey = {
    {0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}}, 3};

constexpr ULONG problemNotConfigured = 1;  // CM_PROB_NOT_CONFIGURED: no driver chosen
constexpr ULONG problemFailedInstall = 28; // CM_PROB_FAILED_INSTALL: "drivers ... not installed"

bool sameText(const wchar_t *a, const wchar_t *b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Whether one of the strings of a list property (compatible ids, say) is `wanted`.
bool listHolds(HDEVINFO set, SP_DEVINFO_DATA *device, DWORD property, const wchar_t *wanted) {
    wchar_t list[2048];
    ZeroMemory(list, sizeof list);
    // Two characters short of the whole, so that the list always ends in two NULs.
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, nullptr,
                                           reinterpret_cast<BYTE *>(list),
                                           sizeof list - 2 * sizeof(wchar_t), nullptr))
        return false;
    for (const wchar_t *item = list; *item != L'\0'; item += wcslen(item) + 1)
        if (sameText(item, wanted))
            return true;
    return false;
}

// The node's problem code; 0 for none. The configuration manager tells it on Windows, where the
// code means something only with DN_HAS_PROBLEM; the property tells it as well (and alone, under
// Wine, whose configuration manager writes nothing). The property is documented as a signed
// 32-bit value and declared unsigned by some headers: both are taken.
ULONG problemCode(HDEVINFO set, SP_DEVINFO_DATA *device) {
    ULONG status = 0;
    ULONG problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, device->DevInst, 0) == CR_SUCCESS &&
        (status & DN_HAS_PROBLEM) != 0 && problem != 0)
        return problem;
    DEVPROPTYPE type = 0;
    uint32_t value = 0;
    if (SetupDiGetDevicePropertyW(set, device, &problemCodeKey, &type,
                                  reinterpret_cast<BYTE *>(&value), sizeof value, nullptr, 0) &&
        (type == DEVPROP_TYPE_UINT32 || type == DEVPROP_TYPE_INT32))
        return value;
    return 0;
}

// No function driver, or the system's word that none is installed or configured.
bool driverMissing(HDEVINFO set, SP_DEVINFO_DATA *device) {
    const ULONG problem = problemCode(set, device);
    if (problem == problemFailedInstall || problem == problemNotConfigured)
        return true;
    wchar_t service[256] = L"";
    return !SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_SERVICE, nullptr,
                                              reinterpret_cast<BYTE *>(service),
                                              sizeof service - sizeof(wchar_t), nullptr) ||
           service[0] == L'\0';
}

// Whether an adb device interface is registered for the node `instanceId`.
bool adbInterfaceRegistered(const wchar_t *instanceId) {
    HDEVINFO set = SetupDiGetClassDevsW(&androidUsbInterface, nullptr, nullptr,
                                        DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    bool registered = false;
    for (DWORD i = 0; !registered && SetupDiEnumDeviceInfo(set, i, &device); i++) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1];
        registered =
            SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN + 1, nullptr) &&
            sameText(id, instanceId);
    }
    SetupDiDestroyDeviceInfoList(set);
    return registered;
}

} // namespace

bool adbInterfaceLacksDriver() {
    // Every present USB node, whatever its setup class: a node without a driver may have none.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINFO_DATA device;
    device.cbSize = sizeof device;
    bool lacking = false;
    for (DWORD i = 0; !lacking && SetupDiEnumDeviceInfo(set, i, &device); i++) {
        if (!listHolds(set, &device, SPDRP_COMPATIBLEIDS, adbCompatibleId) ||
            !driverMissing(set, &device))
            continue;
        wchar_t id[MAX_DEVICE_ID_LEN + 1];
        lacking = SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN + 1, nullptr) &&
                  !adbInterfaceRegistered(id);
    }
    SetupDiDestroyDeviceInfoList(set);
    return lacking;
}
