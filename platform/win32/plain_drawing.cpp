// The window drawn by the processor on Windows: a DIB section handed to the layered window whole
// (UpdateLayeredWindow), its magenta pixels made transparent, so that the window keeps the shape
// the colour key gives it under GL. The window's device context is not drawn to: a window keeps
// the pixel format GL gave it, and the layered window's picture does not depend on it.
#include <windows.h>

#include "app/app_state.h"
#include "platform/platform.h"

static HDC pictureDc = nullptr;
static HBITMAP picture = nullptr;
static HGDIOBJ pictureDcDefault = nullptr;
static uint32_t *pictureBits = nullptr;
static int32_t pictureBitsWidth = 0;
static int32_t pictureBitsHeight = 0;

static void releasePicture() {
    if (pictureDc != nullptr && pictureDcDefault != nullptr)
        SelectObject(pictureDc, pictureDcDefault);
    if (picture != nullptr)
        DeleteObject(picture);
    picture = nullptr;
    pictureDcDefault = nullptr;
    pictureBits = nullptr;
    pictureBitsWidth = pictureBitsHeight = 0;
}

// A 32-bit DIB section of the window's size, top row first, with alpha: its bytes B, G, R, A.
static bool makePicture(int32_t width, int32_t height) {
    releasePicture();
    if (pictureDc == nullptr)
        pictureDc = CreateCompatibleDC(nullptr);
    if (pictureDc == nullptr || width <= 0 || height <= 0)
        return false;
    BITMAPINFO info;
    ZeroMemory(&info, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    picture = CreateDIBSection(pictureDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (picture == nullptr)
        return false;
    pictureDcDefault = SelectObject(pictureDc, picture);
    pictureBits = static_cast<uint32_t *>(bits);
    pictureBitsWidth = width;
    pictureBitsHeight = height;
    return true;
}

bool windowWithoutGl() {
    wglMakeCurrent(nullptr, nullptr);
    if (HGLRC context = static_cast<HGLRC>(appState.glContext.load()))
        wglDeleteContext(context);
    appState.glContext.store(nullptr);
    return appState.windowHandle.load() != nullptr;
}

bool startPlainDrawing(void *window, int32_t width, int32_t height) {
    if (window == nullptr)
        return false;
    // A layered window given a colour key takes no picture until its layering starts afresh.
    HWND handle = static_cast<HWND>(window);
    const LONG_PTR extended = GetWindowLongPtrA(handle, GWL_EXSTYLE);
    SetWindowLongPtrA(handle, GWL_EXSTYLE, extended & ~WS_EX_LAYERED);
    SetWindowLongPtrA(handle, GWL_EXSTYLE, extended | WS_EX_LAYERED);
    return makePicture(width, height);
}

void showPlainPixels(const uint32_t *pixels, int32_t pictureWidth, int32_t pictureHeight,
                     int32_t left, int32_t top, int32_t width, int32_t height) {
    if ((pictureWidth != pictureBitsWidth || pictureHeight != pictureBitsHeight) &&
        !makePicture(pictureWidth, pictureHeight))
        return;
    const int32_t right = left + width < pictureWidth ? left + width : pictureWidth;
    const int32_t bottom = top + height < pictureHeight ? top + height : pictureHeight;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    if (right <= left || bottom <= top)
        return;
    // Opaque, or wholly transparent where the key colour is (alpha premultiplied: all 0).
    for (int32_t y = top; y < bottom; y++) {
        const uint32_t *from = pixels + static_cast<size_t>(y) * pictureWidth;
        uint32_t *to = pictureBits + static_cast<size_t>(y) * pictureWidth;
        for (int32_t x = left; x < right; x++)
            to[x] = from[x] == 0x00FF00FFu ? 0u : from[x] | 0xFF000000u;
    }
    GdiFlush();
    SIZE size = {pictureWidth, pictureHeight};
    POINT origin = {0, 0};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(static_cast<HWND>(appState.windowHandle.load()), nullptr, nullptr, &size,
                        pictureDc, &origin, 0, &blend, ULW_ALPHA);
}

void stopPlainDrawing() {
    releasePicture();
    if (pictureDc != nullptr)
        DeleteDC(pictureDc);
    pictureDc = nullptr;
}
