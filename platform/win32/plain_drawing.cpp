// The window drawn by the processor on Windows: a DIB section, copied onto the layered window,
// whose colour key leaves the magenta pixels out as it does for GL's.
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

// A 32-bit DIB section of the window's size, top row first: its bytes B, G, R, 0 are the
// program's 0x00RRGGBB pixels as they lie in memory.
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

bool startPlainDrawing(void *window, int32_t width, int32_t height) {
    return window != nullptr && makePicture(width, height);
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
    for (int32_t y = top; y < bottom; y++)
        CopyMemory(pictureBits + static_cast<size_t>(y) * pictureWidth + left,
                   pixels + static_cast<size_t>(y) * pictureWidth + left,
                   static_cast<size_t>(right - left) * 4);
    GdiFlush();
    HWND window = static_cast<HWND>(appState.windowHandle.load());
    HDC windowDc = static_cast<HDC>(appState.deviceContext.load());
    const bool ownDc = windowDc == nullptr;
    if (ownDc)
        windowDc = GetDC(window);
    BitBlt(windowDc, left, top, right - left, bottom - top, pictureDc, left, top, SRCCOPY);
    if (ownDc)
        ReleaseDC(window, windowDc);
}

void stopPlainDrawing() {
    releasePicture();
    if (pictureDc != nullptr)
        DeleteDC(pictureDc);
    pictureDc = nullptr;
}
