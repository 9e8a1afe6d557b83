#include <cstring>
#include <vector>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "app/app_state.h"
#include "platform/platform.h"
#include "platform/win32/instance.h"
#include "window/close_request.h"
#include "window/window_events.h"
#include "window/window_placement.h"

const char windowClassName[] = "ArdwynQuillmere";
constexpr WORD programIconId = 1; // app/quillmere.rc

// Whether Windows has been told why the session should not end now; told while an operation
// runs, withdrawn once none does.
static bool endOfSessionHeldUp = false;

// Windows asks before a shutdown, restart or sign-out. While an install or restore runs, its
// shutdown screen names Quillmere with the reason and lets the owner wait or go on anyway.
static LRESULT answerEndOfSession(HWND window) {
    if (!operationRunning())
        return TRUE;
    ShutdownBlockReasonCreate(window,
                              L"Quillmere is still working on the cabinet. Let it finish first.");
    endOfSessionHeldUp = true;
    return FALSE;
}

static void withdrawEndOfSessionReason() {
    if (!endOfSessionHeldUp || operationRunning())
        return;
    ShutdownBlockReasonDestroy(static_cast<HWND>(appState.windowHandle.load()));
    endOfSessionHeldUp = false;
}

// The message table of the window; everything else goes to the default handling.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const uint32_t low = LOWORD(lParam);
    const uint32_t high = HIWORD(lParam);
    switch (message) {
    case WM_CLOSE:
        // Not passed on: the shutdown destroys the window itself.
        requestClose(CloseWay::SystemClose);
        return 0;
    case WM_DESTROY:
        handleCloseMessage(); // the shutdown's own: nothing left to ask
        return 0;
    case WM_SIZE:
        handleSizeMessage(low, high);
        return 0;
    case WM_KEYDOWN:
        handleKeyDown(static_cast<uint32_t>(wParam));
        return 0;
    case WM_CHAR:
        return 0;
    case WM_PAINT:
        handleExposed(); // the main loop draws; the default handling validates
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_MOUSEMOVE:
        handleMouseMove(low, high);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        handleButtonDown();
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        handleButtonUp();
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != window)
            handleMouseCaptureLost();
        return 0;
    case WM_QUERYENDSESSION:
        return answerEndOfSession(window);
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// The work area (the screen less the taskbar) of the monitor the cursor is on, where the owner
// has just started the program; the primary screen's when there is no such monitor.
static ScreenArea workAreaUnderCursor() {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    MONITORINFO monitor;
    ZeroMemory(&monitor, sizeof monitor);
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT &work = monitor.rcWork;
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

WindowCreation createMainWindow(int32_t width, int32_t height) {
    WNDCLASSEXA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.cbSize = sizeof(WNDCLASSEXA); // 80 on x86-64; 48 is the 32-bit size
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = programInstance();
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.lpszClassName = windowClassName;
    // Explorer, the taskbar and Alt+Tab show the program's own icon, at the sizes they draw.
    windowClass.hIcon = static_cast<HICON>(
        LoadImageA(programInstance(), MAKEINTRESOURCEA(programIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageA(programInstance(), MAKEINTRESOURCEA(programIconId), IMAGE_ICON,
                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    if (RegisterClassExA(&windowClass) == 0)
        return WindowCreation::RegistrationFailed;

    int32_t x = 0;
    int32_t y = 0;
    placeInWorkArea(workAreaUnderCursor(), width, height, &x, &y);
    // The minimise box and the system menu draw nothing on a borderless window: they let the
    // taskbar button minimise and restore it, and give it the taskbar's menu.
    HWND window = CreateWindowExA(WS_EX_LAYERED | WS_EX_APPWINDOW, windowClassName, "Quillmere",
                                  WS_POPUP | WS_VISIBLE | WS_MINIMIZEBOX | WS_SYSMENU, x, y, width,
                                  height, nullptr, nullptr, programInstance(), nullptr);
    appState.windowHandle.store(window);
    if (window == nullptr)
        return WindowCreation::CreationFailed;
    // Every pure magenta pixel is keyed out: the window takes the backdrop's shape.
    SetLayeredWindowAttributes(window, RGB(255, 0, 255), 0, LWA_COLORKEY);
    return WindowCreation::Created;
}

bool createGlContext(void *window) {
    HDC deviceContext = GetDC(static_cast<HWND>(window));
    appState.deviceContext.store(deviceContext);
    PIXELFORMATDESCRIPTOR descriptor;
    ZeroMemory(&descriptor, sizeof descriptor);
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 24;
    descriptor.cStencilBits = 8;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(deviceContext, &descriptor);
    if (format == 0 || !SetPixelFormat(deviceContext, format, &descriptor))
        return false;
    HGLRC context = wglCreateContext(deviceContext);
    appState.glContext.store(context);
    return context != nullptr && wglMakeCurrent(deviceContext, context);
}

void *glProcAddress(const char *name) { return reinterpret_cast<void *>(wglGetProcAddress(name)); }

void pumpWindowMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    withdrawEndOfSessionReason();
}

void presentFrame() { SwapBuffers(static_cast<HDC>(appState.deviceContext.load())); }

// WGL's swap control is an extension: it is used only where the driver lists it.
bool followDisplayRefresh() {
    typedef const char *(WINAPI * ExtensionsOfContext)(HDC);
    typedef const char *(WINAPI * ExtensionsOfDriver)();
    typedef BOOL(WINAPI * SwapInterval)(int);
    const char *extensions = nullptr;
    if (auto ofContext = reinterpret_cast<ExtensionsOfContext>(
            reinterpret_cast<void *>(wglGetProcAddress("wglGetExtensionsStringARB"))))
        extensions = ofContext(static_cast<HDC>(appState.deviceContext.load()));
    else if (auto ofDriver = reinterpret_cast<ExtensionsOfDriver>(
                 reinterpret_cast<void *>(wglGetProcAddress("wglGetExtensionsStringEXT"))))
        extensions = ofDriver();
    if (extensions == nullptr || strstr(extensions, "WGL_EXT_swap_control") == nullptr)
        return false;
    auto setInterval = reinterpret_cast<SwapInterval>(
        reinterpret_cast<void *>(wglGetProcAddress("wglSwapIntervalEXT")));
    return setInterval != nullptr && setInterval(1);
}

bool windowIsMinimised() {
    HWND window = static_cast<HWND>(appState.windowHandle.load());
    return window != nullptr && IsIconic(window);
}

void releaseWindow() {
    HWND window = static_cast<HWND>(appState.windowHandle.load());
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(appState.glContext.load()));
    ReleaseDC(window, static_cast<HDC>(appState.deviceContext.load()));
    DestroyWindow(window);
}

void postQuitMessage() { PostQuitMessage(0); }

void cursorScreenPosition(int32_t *x, int32_t *y) {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    *x = cursor.x;
    *y = cursor.y;
}

void windowScreenPosition(void *window, int32_t *x, int32_t *y) {
    RECT frame = {0, 0, 0, 0};
    GetWindowRect(static_cast<HWND>(window), &frame);
    *x = frame.left;
    *y = frame.top;
}

void moveWindow(void *window, int32_t x, int32_t y) {
    SetWindowPos(static_cast<HWND>(window), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void openWebAddress(const char *address) {
    ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

void captureMouse(void *window) { SetCapture(static_cast<HWND>(window)); }

void releaseMouse() { ReleaseCapture(); }

// The region is made of one rectangle per run of kept pixels in each row, handed to the system
// in one go: the backdrop's outline is a few thousand runs.
void shapeWindow(void *window, const unsigned char *rgba, int32_t width, int32_t height) {
    if (rgba == nullptr || width <= 0 || height <= 0)
        return;
    std::vector<RECT> runs;
    for (int32_t y = 0; y < height; y++) {
        const unsigned char *row = rgba + static_cast<size_t>(y) * width * 4;
        int32_t x = 0;
        while (x < width) {
            auto keyed = [&](int32_t at) {
                const unsigned char *pixel = row + static_cast<size_t>(at) * 4;
                return pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255;
            };
            while (x < width && keyed(x))
                x++;
            const int32_t start = x;
            while (x < width && !keyed(x))
                x++;
            if (x > start)
                runs.push_back({start, y, x, y + 1});
        }
    }
    std::vector<unsigned char> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    RGNDATA *region = reinterpret_cast<RGNDATA *>(data.data());
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(runs.size());
    region->rdh.nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    region->rdh.rcBound = {0, 0, width, height};
    if (!runs.empty())
        memcpy(region->Buffer, runs.data(), runs.size() * sizeof(RECT));
    HRGN shape = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
    // The window owns the region from here on.
    if (shape != nullptr && !SetWindowRgn(static_cast<HWND>(window), shape, TRUE))
        DeleteObject(shape);
}
