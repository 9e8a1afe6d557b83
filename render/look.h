// Where the window's controls sit, described once for everything that places them: the frame
// drawn by the processor, the text of either frame and the hit regions. The backdrop shader
// (render/shaders/backdrop.frag) carries the same numbers for the GPU: a control moved here moves
// there too, and the frame test compares the two frames pixel by pixel.
#pragma once

#include <cstdint>

// A drawn button: its centre and half extents in window pixels from the bottom-left corner.
struct ButtonPlace {
    int32_t centreX;
    int32_t centreY;
    int32_t halfWidth;
    int32_t halfHeight;
};
constexpr ButtonPlace primaryButton = {92, 68, 46, 20};
constexpr ButtonPlace helpButton = {268, 68, 122, 20};
constexpr float buttonCornerRadius = 6.0f;

// The close and sound icons: 32 x 28 pixels, centred `iconInset` pixels in from the right and left
// edges and `iconDrop` pixels down from the top one.
constexpr int32_t iconInset = 49;
constexpr int32_t iconDrop = 43;
constexpr int32_t iconHalfWidth = 16;
constexpr int32_t iconHalfHeight = 14;

// A rectangle of window pixels, origin bottom-left: columns left..right-1, rows bottom..top-1.
struct PixelBox {
    int32_t left;
    int32_t bottom;
    int32_t right;
    int32_t top;
};

inline bool boxesMeet(const PixelBox &a, const PixelBox &b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}
