// The backdrop shader on the processor. render/shaders/backdrop.frag is the GPU's; this is the
// same picture, formula for formula, in single precision: the software frame draws with it, and
// the tests hold the GPU's picture against it. A change to one is a change to the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/look.h"

// A decoded picture as GL holds it: RGBA bytes, the first row at texture coordinate t = 0 (the
// picture's bottom row).
struct Picture {
    int32_t width;
    int32_t height;
    std::vector<unsigned char> rgba;
};

// Decodes a carried PNG bottom row first, as the textures are uploaded. False when it cannot.
bool decodePicture(const unsigned char *bytes, size_t length, Picture *picture);

// GL's linear filter with clamped edges at texture coordinate (s, t); channels 0..1.
void sampleBilinear(const Picture &picture, float s, float t, float out[4]);

// The shader's uniforms.
struct BackdropInputs {
    float time;
    float width;
    float height;
    float installHover;
    float helpHover;
    float primaryVisible;
    const Picture *background;
    const Picture *closeIcon;
    const Picture *soundIcon;
};

// One pixel: the shader's colour before the framebuffer clamps it, and the backdrop alpha that
// decides between that colour and the key colour.
struct BackdropPixel {
    float red;
    float green;
    float blue;
    float backdropAlpha;
    bool onPanel; // the animated panel shows through here at all
};

// Every pixel of a window of the inputs' size, bottom row first; pixel centres lie at whole
// numbers plus one half.
void backdropFrame(const BackdropInputs &inputs, std::vector<BackdropPixel> *frame);

// Signed distance of a point from a drawn button's outline (pixels, negative inside).
float buttonDistance(float x, float y, float centreX, float centreY, float halfX, float halfY);

// The pixels the panel's mask reaches at this window size: everything that moves lies inside.
PixelBox panelBox(int32_t width, int32_t height);

// The frame into 32-bit pixels 0x00RRGGBB, top row first, `width` x `height` of the inputs, the
// key colour where the backdrop is transparent: every pixel, or only those that move with the
// time (the rest of the panel box keeps what it has). What the moving pixels need besides the
// time is worked out once per window size and pictures, and kept.
void drawBackdrop(const BackdropInputs &inputs, uint32_t *pixels);
void drawMovingBackdrop(const BackdropInputs &inputs, uint32_t *pixels);

// The pixels inside `box` that do not move with the time.
void drawStillBackdrop(const BackdropInputs &inputs, uint32_t *pixels, PixelBox box);

// One 8-bit pixel as the framebuffer stores the shader's colour.
uint32_t packedColour(float red, float green, float blue);
constexpr uint32_t packedKeyColour = 0x00FF00FF;
