// Whether other windows cover the program's whole window. Windows composes every window on its
// own, so no message says so: the windows above it in the z-order are taken from its rectangle
// one by one, a few times a second.
#include <windows.h>

#include "app/app_state.h"
#include "platform/platform.h"

// DwmGetWindowAttribute's DWMWA_CLOAKED: a window the system keeps but does not show (on another
// virtual desktop, say). Asked through the library only where it exists.
typedef HRESULT(WINAPI *WindowAttributeOfDwm)(HWND, DWORD, PVOID, DWORD);
constexpr DWORD dwmCloaked = 14;

static bool cloaked(HWND window) {
    static WindowAttributeOfDwm attribute = [] {
        HMODULE dwm = LoadLibraryA("dwmapi.dll");
        return dwm ? reinterpret_cast<WindowAttributeOfDwm>(
                         reinterpret_cast<void *>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
                   : nullptr;
    }();
    DWORD value = 0;
    return attribute != nullptr && SUCCEEDED(attribute(window, dwmCloaked, &value, sizeof value)) &&
           value != 0;
}

// A window above that hides what lies under it: shown, not minimised, not cloaked, and neither
// layered nor see-through (either may let the program's window show through).
static bool hides(HWND window) {
    const LONG_PTR extended = GetWindowLongPtrA(window, GWL_EXSTYLE);
    return IsWindowVisible(window) && !IsIconic(window) &&
           (extended & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == 0 && !cloaked(window);
}

static bool coveredNow(HWND self) {
    RECT own;
    if (!GetWindowRect(self, &own))
        return false;
    HRGN left = CreateRectRgnIndirect(&own);
    if (left == nullptr)
        return false;
    bool covered = false;
    for (HWND above = GetWindow(self, GW_HWNDPREV); above != nullptr && !covered;
         above = GetWindow(above, GW_HWNDPREV)) {
        RECT frame;
        if (!hides(above) || !GetWindowRect(above, &frame))
            continue;
        HRGN taken = CreateRectRgnIndirect(&frame);
        if (taken == nullptr)
            continue;
        covered = CombineRgn(left, left, taken, RGN_DIFF) == NULLREGION;
        DeleteObject(taken);
    }
    DeleteObject(left);
    return covered;
}

bool windowIsCovered() {
    static uint64_t askedAt = 0;
    static bool covered = false;
    HWND self = static_cast<HWND>(appState.windowHandle.load());
    const uint64_t now = GetTickCount64();
    if (self == nullptr)
        return false;
    if (askedAt == 0 || now - askedAt >= 200) {
        askedAt = now;
        covered = coveredNow(self);
    }
    return covered;
}
