// The look for a cabinet whose adb interface has no driver, against device nodes seeded into the
// test prefix's registry with the system's own "reg import", as Device Manager would list them.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

#include "app/app_state.h"
#include "cabinet/absence_reasons.h"
#include "cabinet/operations.h"
#include "cabinet/status_poller.h"
#include "payload/payload.h"
#include "platform/platform.h"
#include "tests/support/cabinet_fixture.h"
#include "tests/support/test_environment.h"

namespace {

// A cabinet of a maker of its own: a composite device whose second interface is adb's.
const wchar_t parentKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F00D&PID_CAB1";
const wchar_t adbNodeKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F00D&PID_CAB1&MI_01";
const wchar_t adbInstance[] = L"USB\\VID_F00D&PID_CAB1&MI_01\\7&1A2B3C4D&0&0001";
const wchar_t interfaceClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{f72fe0d4-cbcb-407d-8814-9ed673d0dd6b}";
const wchar_t interfaceKeyName[] = L"##?#USB#VID_F00D&PID_CAB1&MI_01#7&1A2B3C4D&0&0001#"
                                   L"{f72fe0d4-cbcb-407d-8814-9ed673d0dd6b}";

const wchar_t adbIds[] = L"USB\\Class_ff&SubClass_42&Prot_01|USB\\Class_ff&SubClass_42|"
                         L"USB\\Class_ff";
const wchar_t mtpIds[] = L"USB\\Class_06&SubClass_01&Prot_01|USB\\Class_06&SubClass_01|"
                         L"USB\\Class_06";
const wchar_t otherDevicesClass[] = L"{4d36e97e-e325-11ce-bfc1-08002be10318}";
const wchar_t androidClass[] = L"{3f966bd9-fa04-4ec5-991c-d326973b5128}";
const wchar_t noClass[] = L"{00000000-0000-0000-0000-000000000000}";

// A .reg file's hex bytes of a value: "hex(7):41,00,..." for a list, and the like.
std::wstring hexBytes(const void *data, size_t size) {
    std::wstring out;
    const auto *bytes = static_cast<const unsigned char *>(data);
    wchar_t pair[4];
    for (size_t i = 0; i < size; i++) {
        swprintf(pair, 4, L"%02x", bytes[i]);
        out += (i > 0 ? L"," : L"") + std::wstring(pair);
    }
    return out;
}

// A list value (REG_MULTI_SZ) from "a|b|c".
std::wstring multiString(const std::wstring &items) {
    std::wstring list = items;
    for (wchar_t &c : list)
        if (c == L'|')
            c = L'\0';
    list.push_back(L'\0');
    list.push_back(L'\0');
    return L"hex(7):" + hexBytes(list.data(), list.size() * sizeof(wchar_t));
}

// A path or id as a .reg file's quoted string holds it.
std::wstring quoted(const std::wstring &text) {
    std::wstring out = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L"\"";
}

struct Node {
    const wchar_t *classGuid;  // null: the value is left out
    const wchar_t *service;    // null: no function driver
    uint32_t problem;          // DEVPKEY_Device_ProblemCode; 0: the property is left out
    const wchar_t *compatible; // the interface's compatible ids, "a|b|c"
    bool interfaceLinked;      // an adb device interface is registered for it
};

struct DriverCase {
    const char *name;
    bool seeded; // false: no node at all
    Node node;
    bool lacksDriver;
};

const DriverCase driverCases[] = {
    {"no driver (Code 28)", true, {otherDevicesClass, nullptr, 28, adbIds, false}, true},
    {"no driver chosen (Code 1)", true, {otherDevicesClass, nullptr, 1, adbIds, false}, true},
    {"no function driver", true, {otherDevicesClass, nullptr, 0, adbIds, false}, true},
    {"Code 28 beside a service", true, {otherDevicesClass, L"WinUSB", 28, adbIds, false}, true},
    {"a node without a class", true, {noClass, nullptr, 28, adbIds, false}, true},
    {"the driver in place", true, {androidClass, L"WinUSB", 0, adbIds, true}, false},
    {"a driver that registers no interface",
     true,
     {androidClass, L"WinUSB", 0, adbIds, false},
     false},
    {"its interface registered", true, {otherDevicesClass, nullptr, 28, adbIds, true}, false},
    {"another interface without a driver (MTP)",
     true,
     {otherDevicesClass, nullptr, 28, mtpIds, false},
     false},
    {"no node at all", false, {nullptr, nullptr, 0, adbIds, false}, false},
};

// Runs the system's reg.exe with `arguments`; its exit code.
int32_t runReg(const std::string &arguments) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    const std::string line = "\"" + std::string(system) + "\\reg.exe\" " + arguments;
    ChildProcess child = {};
    if (!startChild(line.c_str(), system, nullptr, &child))
        return -1;
    char sink[4096];
    while (readChildOutput(&child, sink, sizeof sink, 30000) > 0) {
    }
    return finishChild(&child, 30000, false);
}

bool keyExists(const wchar_t *path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

class UsbDriver : public CabinetTest {
  protected:
    bool classKeyExisted = false;
    void SetUp() override {
        CabinetTest::SetUp();
        classKeyExisted = keyExists(interfaceClassKey);
        removeNodes();
    }
    void TearDown() override {
        removeNodes();
        CabinetTest::TearDown();
    }
    void removeNodes() const {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, parentKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, adbNodeKey);
        const std::wstring interfaceKey =
            std::wstring(interfaceClassKey) + L"\\" + interfaceKeyName;
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, interfaceKey.c_str());
        if (!classKeyExisted)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, interfaceClassKey);
    }
    // Seeds the cabinet's composite parent, with its working composite driver, and its adb node.
    void seed(const Node &node) const {
        const std::wstring root = L"[HKEY_LOCAL_MACHINE\\";
        std::wstring reg = L"\xfeffWindows Registry Editor Version 5.00\r\n\r\n";
        reg += root + parentKey + L"\\F00DCAB10001]\r\n";
        reg += L"\"ClassGUID\"=\"{36fc9e60-c465-11cf-8056-444553540000}\"\r\n";
        reg += L"\"Service\"=\"usbccgp\"\r\n";
        reg += L"\"HardwareID\"=" +
               multiString(L"USB\\VID_F00D&PID_CAB1&REV_0100|"
                           L"USB\\VID_F00D&PID_CAB1") +
               L"\r\n";
        reg += L"\"CompatibleIDs\"=" +
               multiString(L"USB\\DevClass_00&SubClass_00&Prot_00|"
                           L"USB\\DevClass_00|USB\\COMPOSITE") +
               L"\r\n\r\n";
        const std::wstring instanceKey = root + L"SYSTEM\\CurrentControlSet\\Enum\\" + adbInstance;
        reg += instanceKey + L"]\r\n";
        if (node.classGuid != nullptr)
            reg += L"\"ClassGUID\"=\"" + std::wstring(node.classGuid) + L"\"\r\n";
        if (node.service != nullptr)
            reg += L"\"Service\"=\"" + std::wstring(node.service) + L"\"\r\n";
        reg += L"\"HardwareID\"=" +
               multiString(L"USB\\VID_F00D&PID_CAB1&REV_0100&MI_01|"
                           L"USB\\VID_F00D&PID_CAB1&MI_01") +
               L"\r\n";
        reg += L"\"CompatibleIDs\"=" + multiString(node.compatible) + L"\r\n\r\n";
        const wchar_t properties[] = L"\\Properties\\{4340a6c5-93fa-4706-972c-7b648008a5a7}";
        if (node.problem != 0) {
            reg += instanceKey + properties + L"\\0003]\r\n";
            reg += L"@=hex(ffff0007):" + hexBytes(&node.problem, sizeof node.problem) + L"\r\n\r\n";
        }
        // Its parent, as the property a device node carries.
        const std::wstring parent = L"USB\\VID_F00D&PID_CAB1\\F00DCAB10001";
        reg += instanceKey + properties + L"\\0008]\r\n";
        reg += L"@=hex(ffff0012):" +
               hexBytes(parent.c_str(), (parent.size() + 1) * sizeof(wchar_t)) + L"\r\n\r\n";
        if (node.interfaceLinked) {
            const std::wstring interfaceKey = root + interfaceClassKey + L"\\" + interfaceKeyName;
            reg += interfaceKey + L"]\r\n";
            reg += L"\"DeviceInstance\"=" + quoted(adbInstance) + L"\r\n\r\n";
            reg += interfaceKey + L"\\#]\r\n";
            reg += L"\"SymbolicLink\"=" +
                   quoted(std::wstring(L"\\\\?\\") + (interfaceKeyName + 4)) + L"\r\n\r\n";
            reg += interfaceKey + L"\\#\\Control]\r\n\"Linked\"=dword:00000001\r\n\r\n";
        }
        const std::string file = joinPath(temporary, "nodes.reg");
        writeFile(file, std::string(reinterpret_cast<const char *>(reg.data()),
                                    reg.size() * sizeof(wchar_t)));
        ASSERT_EQ(runReg("import \"" + file + "\""), 0) << "reg import " << file;
        ASSERT_TRUE(
            keyExists((std::wstring(L"SYSTEM\\CurrentControlSet\\Enum\\") + adbInstance).c_str()));
    }
};

TEST_F(UsbDriver, FindsOnlyAnAdbInterfaceWithoutADriver) {
    for (const DriverCase &c : driverCases) {
        SCOPED_TRACE(c.name);
        removeNodes();
        if (c.seeded) {
            ASSERT_NO_FATAL_FAILURE(seed(c.node));
        }
        const uint64_t start = wallMilliseconds();
        EXPECT_EQ(adbInterfaceLacksDriver(), c.lacksDriver);
        printf("  %s: looked in %llu ms\n", c.name,
               static_cast<unsigned long long>(wallMilliseconds() - start));
    }
}

// The running poller, on the real clock, with no cabinet listed: the driver text comes within
// 10 s; with the driver in place the waiting text stays.
TEST_F(UsbDriver, PollerTellsOfTheMissingDriverWithinTenSeconds) {
    cabinet.setLink("none");
    VirtualClock::uninstall();
    for (const bool driverInPlace : {false, true}) {
        SCOPED_TRACE(driverInPlace ? "driver in place" : "no driver");
        removeNodes();
        ASSERT_NO_FATAL_FAILURE(seed(driverInPlace ? driverCases[5].node : driverCases[0].node));
        resetAppState();
        clearRecording();
        appState.pollerRunning = true;
        void *poller = startThread(statusPoller, nullptr);
        ASSERT_NE(poller, nullptr);
        const uint64_t start = wallMilliseconds();
        bool told = false;
        size_t passes = 0;
        while (wallMilliseconds() - start < 10000 && !told && passes < 4) {
            told = statusText() == driverMissingText;
            passes = recorded().texts.size();
            sleepMilliseconds(20);
        }
        appState.pollerRunning = false;
        EXPECT_TRUE(waitForThread(poller, 30000));
        EXPECT_EQ(told, !driverInPlace);
        if (driverInPlace)
            EXPECT_EQ(statusText(), initialStatusText);
        else
            printf("  the driver text came after %llu ms\n",
                   static_cast<unsigned long long>(wallMilliseconds() - start));
        removeWorkDir();
    }
}

// An operation that waits for the cabinet tells of the missing driver, and ends with it instead
// of "No cabinet found...".
TEST_F(UsbDriver, OperationThatFindsNoCabinetEndsWithTheDriverText) {
    cabinet.setLink("none");
    ASSERT_NO_FATAL_FAILURE(seed(driverCases[0].node));
    ASSERT_TRUE(beginOperation());
    restoreWorker(nullptr);
    EXPECT_EQ(appState.operationStage.load(), Failed);
    EXPECT_EQ(statusText(), driverMissingText);
    // From the wait's first probe on, instead of the waiting text.
    std::vector<std::string> texts = recorded().texts;
    texts.erase(std::remove(texts.begin(), texts.end(), "Preparing..."), texts.end());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts, std::vector<std::string>(texts.size(), driverMissingText));
}

} // namespace
