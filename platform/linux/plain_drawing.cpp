// The window drawn by the processor on Linux: SDL's window surface, an X image of the window's
// size that SDL puts on the window.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "app/app_state.h"
#include "platform/platform.h"

bool startPlainDrawing(void *window, int32_t, int32_t) {
    // Left to itself SDL would make the surface a texture of its GL renderer: the very GL that
    // could not draw the window.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return window != nullptr && SDL_GetWindowSurface(static_cast<SDL_Window *>(window)) != nullptr;
}

void showPlainPixels(const uint32_t *pixels, int32_t pictureWidth, int32_t pictureHeight,
                     int32_t left, int32_t top, int32_t width, int32_t height) {
    SDL_Window *window = static_cast<SDL_Window *>(appState.windowHandle.load());
    SDL_Surface *surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr)
        return;
    // Within the picture and the surface alike.
    const int32_t right = SDL_min(SDL_min(left + width, pictureWidth), surface->w);
    const int32_t bottom = SDL_min(SDL_min(top + height, pictureHeight), surface->h);
    left = SDL_max(left, 0);
    top = SDL_max(top, 0);
    if (right <= left || bottom <= top)
        return;
    const uint32_t *from = pixels + static_cast<size_t>(top) * pictureWidth + left;
    uint8_t *to = static_cast<uint8_t *>(surface->pixels) +
                  static_cast<size_t>(top) * surface->pitch +
                  static_cast<size_t>(left) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(right - left, bottom - top, SDL_PIXELFORMAT_RGB888, from, pictureWidth * 4,
                      surface->format->format, to, surface->pitch);
    const SDL_Rect shown = {left, top, right - left, bottom - top};
    SDL_UpdateWindowSurfaceRects(window, &shown, 1);
}

void stopPlainDrawing() {} // the surface goes with the window
