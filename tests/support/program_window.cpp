/*
 * Opens and closes the program's real window and drives it from a test the way a user or the
 * system would: Win32 messages posted to the window on Windows, and SDL events or a second X
 * client elsewhere. The window's handle and size live in appState, so each helper reads the handle
 * from there, and closeProgramWindow puts size and flags back to their starting values. saveFrame
 * reads the rendered back buffer into a PNG. WholeProgramTest prepares a cabinet test so the whole
 * program runs on the real clock with its own user folders.
 */
#include "tests/support/program_window.h"

#include <cstring>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#define SDL_MAIN_HANDLED
#include <SDL.h>
#endif

#include <stb_image_write.h>

#include "app/app_state.h"
#include "audio/music_player.h"
#include "platform/platform.h"
#include "render/gl_api.h"
#include "render/render_resources.h"
#include "tests/support/test_environment.h"
#ifndef _WIN32
// Last: X's headers define short macros (None, Success, ...).
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#endif

bool ProgramWindowSuite::windowOpened = false;

bool openProgramWindow() {
    // 626 by 626 matches what closeProgramWindow restores; window, GL context and graphics are set
    // up in order, stopping at the first that fails.
    if (createMainWindow(626, 626) != WindowCreation::Created)
        return false;
    return createGlContext(appState.windowHandle.load()) && initGraphics();
}

void closeProgramWindow() {
    releaseWindow();
    // The class is unregistered after the window is released, so the next test's window can
    // register it again.
    forgetWindowClass();
    appState.windowHandle = nullptr;
    appState.deviceContext = nullptr;
    appState.glContext = nullptr;
    appState.windowWidth = 626;
    appState.windowHeight = 626;
    appState.dragging = false;
    resetAppState();
}

#ifdef _WIN32

void forgetWindowClass() { UnregisterClassA("ArdwynQuillmere", GetModuleHandleA(nullptr)); }

void sendUserAction(UserAction action) {
    HWND window = static_cast<HWND>(appState.windowHandle.load());
    switch (action) {
    case UserAction::CloseMessage:
        // Posted rather than sent, so each action waits in the queue for the window's own thread.
        PostMessageA(window, WM_CLOSE, 0, 0);
        break;
    case UserAction::EscapeKey:
        PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
        break;
    case UserAction::DestroyMessage:
        PostMessageA(window, WM_DESTROY, 0, 0);
        break;
    case UserAction::CloseIconClick:
        // The point is 49 pixels in from the right edge and 43 down; a move comes first, as a real
        // pointer arrives before it presses.
        PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(appState.windowWidth - 49, 43));
        PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(appState.windowWidth - 49, 43));
        PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(appState.windowWidth - 49, 43));
        break;
    case UserAction::WindowManagerClose:
        // What Alt+F4 and the taskbar's close become; the default handling sends WM_CLOSE.
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

bool programWindowIsShown() {
    // Looked up by class and title, then required to be the very window the program holds and
    // visible, so a leftover window of that class does not count.
    HWND found = FindWindowA("ArdwynQuillmere", "Quillmere");
    return found != nullptr && found == appState.windowHandle.load() && IsWindowVisible(found);
}

static LRESULT CALLBACK squatterProc(HWND w, UINT m, WPARAM p, LPARAM l) {
    return DefWindowProcA(w, m, p, l);
}

// Another class of the same name already registered makes the registration fail for real.
void breakWindowRegistration() {
    WNDCLASSEXA squatter;
    ZeroMemory(&squatter, sizeof squatter);
    squatter.cbSize = sizeof squatter;
    squatter.lpfnWndProc = squatterProc;
    squatter.hInstance = GetModuleHandleA(nullptr);
    squatter.lpszClassName = "ArdwynQuillmere";
    // mendWindowRegistration unregisters it again under the same name.
    RegisterClassExA(&squatter);
}

void mendWindowRegistration() { forgetWindowClass(); }

void placeCursor(int x, int y) { SetCursorPos(x, y); }

void minimiseProgramWindow() {
    PostMessageA(static_cast<HWND>(appState.windowHandle.load()), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

static HWND coveringWindow = nullptr;

void coverProgramWindow(bool wholeScreen) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    // Topmost keeps it above the program and the tool-window style keeps it off the taskbar; it
    // spans the full height and the full width or its left half.
    coveringWindow =
        CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "STATIC", "Cover", WS_POPUP | WS_VISIBLE,
                        0, 0, wholeScreen ? width : width / 2, GetSystemMetrics(SM_CYSCREEN),
                        nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

void uncoverProgramWindow() {
    if (coveringWindow != nullptr)
        DestroyWindow(coveringWindow);
    coveringWindow = nullptr;
}

#else

void forgetWindowClass() {}

// The window manager's request to close, from a second client of the X server as a window
// manager sends it.
static void askWindowManagersWay(SDL_Window *window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Only an X11 window can be reached this way; under any other subsystem the action is dropped.
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = info.info.x11.window;
    // WM_PROTOCOLS carrying WM_DELETE_WINDOW in its first data word is the standard X close
    // request, which SDL reports as a window-close event.
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, info.info.x11.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

static void pushCloseIconClick(SDL_Window *window) {
    // The same motion, press and release as on Windows, at the same point.
    const Uint32 types[] = {SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP};
    for (Uint32 type : types) {
        SDL_Event event;
        memset(&event, 0, sizeof event);
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = SDL_GetWindowID(window);
            event.motion.x = appState.windowWidth - 49;
            event.motion.y = 43;
        } else {
            event.button.windowID = SDL_GetWindowID(window);
            event.button.button = SDL_BUTTON_LEFT;
            event.button.x = appState.windowWidth - 49;
            event.button.y = 43;
        }
        SDL_PushEvent(&event);
    }
}

void sendUserAction(UserAction action) {
    SDL_Event event;
    memset(&event, 0, sizeof event);
    SDL_Window *window = static_cast<SDL_Window *>(appState.windowHandle.load());
    switch (action) {
    case UserAction::CloseIconClick:
        pushCloseIconClick(window);
        // These two push their own events or go through X, so they return before the shared push
        // at the end.
        return;
    case UserAction::WindowManagerClose:
        askWindowManagersWay(window);
        return;
    case UserAction::CloseMessage:
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = SDL_GetWindowID(window);
        break;
    case UserAction::EscapeKey:
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = SDLK_ESCAPE;
        event.key.windowID = SDL_GetWindowID(window);
        break;
    case UserAction::DestroyMessage:
        // SDL_QUIT names no window; it plays the part of the Windows destroy message.
        event.type = SDL_QUIT;
        break;
    }
    SDL_PushEvent(&event);
}

bool programWindowIsShown() {
    SDL_Window *window = static_cast<SDL_Window *>(appState.windowHandle.load());
    return window != nullptr && strcmp(SDL_GetWindowTitle(window), "Quillmere") == 0 &&
           (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
}

// A video driver that does not exist makes SDL's start fail for real.
void breakWindowRegistration() { setEnvironment("SDL_VIDEODRIVER", "no-such-driver"); }

// With the variable unset, SDL picks its usual video driver again.
void mendWindowRegistration() { setEnvironment("SDL_VIDEODRIVER", nullptr); }

void placeCursor(int x, int y) { SDL_WarpMouseGlobal(x, y); }

// A second client of the X server unmaps the window, as a window manager does when it iconifies
// one; SDL's own calls belong to the UI thread.
void minimiseProgramWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window *window = static_cast<SDL_Window *>(appState.windowHandle.load());
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XUnmapWindow(display, info.info.x11.window);
    XFlush(display);
    XCloseDisplay(display);
}

static Display *coveringDisplay = nullptr;
static Window coveringWindow = 0;

// An override-redirect window over the whole screen, from a client of its own, as a window another
// program raises over everything.
void coverProgramWindow(bool wholeScreen) {
    // The connection stays open while the cover shows, since closing it would remove the window;
    // uncoverProgramWindow closes it.
    coveringDisplay = XOpenDisplay(nullptr);
    if (coveringDisplay == nullptr)
        return;
    const int screen = DefaultScreen(coveringDisplay);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    // Override-redirect keeps the window manager from moving or decorating it, so it stays at the
    // origin.
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(coveringDisplay, screen);
    coveringWindow = XCreateWindow(
        coveringDisplay, RootWindow(coveringDisplay, screen), 0, 0,
        static_cast<unsigned>(DisplayWidth(coveringDisplay, screen) / (wholeScreen ? 1 : 2)),
        static_cast<unsigned>(DisplayHeight(coveringDisplay, screen)), 0, CopyFromParent,
        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(coveringDisplay, coveringWindow);
    XFlush(coveringDisplay);
}

void uncoverProgramWindow() {
    // Has no effect when no cover is open, such as a second call.
    if (coveringDisplay == nullptr)
        return;
    XDestroyWindow(coveringDisplay, coveringWindow);
    XCloseDisplay(coveringDisplay);
    coveringDisplay = nullptr;
    coveringWindow = 0;
}

#endif

bool saveFrame(const std::string &path, int width, int height) {
    // Four bytes per pixel: 626 by 626 takes 1,567,504 bytes.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glReadBuffer(GL_BACK); // kept across the swap by the software renderer
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    stbi_flip_vertically_on_write(1); // GL's rows run bottom first
    // The row stride is width times four; stbi_write_png returns nonzero on success.
    const bool saved = stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4);
    // The flip setting is global in stb, so it is turned off again for any later write.
    stbi_flip_vertically_on_write(0);
    return saved;
}

void WholeProgramTest::SetUp() {
    CabinetTest::SetUp();
    VirtualClock::uninstall(); // the program runs on the real clock here
    // The link is ready from the start, so the program finds the cabinet without a test step.
    cabinet.setLink("ready");
    userFolders.useOwn();
}

void WholeProgramTest::TearDown() {
    stopMusic();                     // the program itself never stops it
    appState.pollerThread = nullptr; // ended by the shutdown
    forgetWindowClass();
    // The class and handle are dropped so the next test's window registers and is found afresh.
    appState.windowHandle = nullptr;
    userFolders.restore();
    // Runs last, undoing SetUp in reverse order.
    CabinetTest::TearDown();
}
