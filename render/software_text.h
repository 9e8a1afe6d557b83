// Words drawn by the processor as the GPU draws them (render/text.cpp and
// render/shaders/text.frag): each glyph's box covers the pixels whose centres lie inside it, the
// atlas is sampled there with the linear filter, and that coverage blends the colour over what is
// there.
#pragma once

#include <cstdint>

#include "render/look.h"

// One line into `pixels` (0x00RRGGBB, top row first, `width` x `height`), from the baked atlas,
// only inside `clip`.
void drawSoftwareText(const char *text, float penX, float baselineY, float red, float green,
                      float blue, float scale, const unsigned char *atlas, uint32_t *pixels,
                      int32_t width, int32_t height, PixelBox clip);

// The pixels a line's glyphs may touch; empty when it has none.
PixelBox textLineBox(const char *text, float penX, float baselineY, float scale);
