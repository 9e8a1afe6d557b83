/*
 * Draws text into a 0x00RRGGBB pixel buffer on the processor. drawSoftwareText walks the string
 * through glyphQuad. drawGlyph maps each pixel centre inside a glyph's box back to atlas
 * coordinates, and coverageAt samples the atlas there with bilinear filtering and wrap.
 * blendChannel then mixes the colour over the existing pixel by that coverage. textLineBox gives
 * the whole-pixel box a line may reach, which callers use to skip or clip lines.
 */
#include "render/software_text.h"

#include <algorithm>
#include <cmath>

#include "render/text.h"

// The atlas is sampled as GL samples the font texture: linear filter, and its default wrap.
static float coverageAt(const unsigned char *atlas, float s, float t) {
    // Texel centres lie at whole numbers plus one half, so half a texel is taken off. At s *
    // atlasSize = 10.5, u is 10 and a is 0, so texel 10 alone is read.
    const float u = s * atlasSize - 0.5f;
    const float v = t * atlasSize - 0.5f;
    const float i0 = std::floor(u);
    const float j0 = std::floor(v);
    const float a = u - i0;
    const float b = v - j0;
    // Masking with atlasSize - 1 wraps the index as a repeating texture does, and equals a modulo
    // only for a power-of-two atlasSize. An index of -1 wraps to atlasSize - 1.
    const int x0 = static_cast<int>(i0) & (atlasSize - 1);
    const int x1 = (x0 + 1) & (atlasSize - 1);
    const int y0 = static_cast<int>(j0) & (atlasSize - 1);
    const int y1 = (y0 + 1) & (atlasSize - 1);
    auto texel = [&](int x, int y) { return atlas[y * atlasSize + x] / 255.0f; };
    const float top = texel(x0, y0) + (texel(x1, y0) - texel(x0, y0)) * a;
    const float bottom = texel(x0, y1) + (texel(x1, y1) - texel(x0, y1)) * a;
    return top + (bottom - top) * b;
}

static uint32_t blendChannel(uint32_t pixel, int shift, float colour, float coverage) {
    // The channel is scaled to 0..1, mixed, clamped and rounded to the nearest byte. Colour 1 at
    // coverage 0.5 over 0 gives 0.5, which is stored as 128.
    const float under = static_cast<float>((pixel >> shift) & 0xFF) / 255.0f;
    const float mixed = colour * coverage + under * (1.0f - coverage);
    const float clamped = mixed < 0.0f ? 0.0f : (mixed > 1.0f ? 1.0f : mixed);
    return static_cast<uint32_t>(clamped * 255.0f + 0.5f) << shift;
}

// The first pixel whose centre lies at or after `edge`.
static int32_t firstCentreFrom(float edge) { return static_cast<int32_t>(std::ceil(edge - 0.5f)); }

static void drawGlyph(const GlyphQuad &q, float red, float green, float blue,
                      const unsigned char *atlas, uint32_t *pixels, int32_t width, int32_t height,
                      PixelBox clip) {
    // The glyph's pixel range is cut to the clip box and to the window.
    const int32_t x0 = std::max({firstCentreFrom(q.left), clip.left, 0});
    const int32_t x1 = std::min({firstCentreFrom(q.right), clip.right, width});
    const int32_t y0 = std::max({firstCentreFrom(q.bottom), clip.bottom, 0});
    const int32_t y1 = std::min({firstCentreFrom(q.top), clip.top, height});
    for (int32_t y = y0; y < y1; y++) {
        const float centreY = static_cast<float>(y) + 0.5f;
        // t runs from t0 at the box's top to t1 at its bottom, the same pairing drawText gives the
        // quad's vertices.
        const float t = q.t0 + (q.top - centreY) / (q.top - q.bottom) * (q.t1 - q.t0);
        // y counts up from the bottom, but rows are stored top first, so the row is flipped.
        uint32_t *row = pixels + static_cast<size_t>(height - 1 - y) * width;
        for (int32_t x = x0; x < x1; x++) {
            const float centreX = static_cast<float>(x) + 0.5f;
            const float s = q.s0 + (centreX - q.left) / (q.right - q.left) * (q.s1 - q.s0);
            const float coverage = coverageAt(atlas, s, t);
            // Pixels with no coverage are left exactly as they were.
            if (coverage <= 0.0f)
                continue;
            const uint32_t under = row[x];
            row[x] = blendChannel(under, 16, red, coverage) |
                     blendChannel(under, 8, green, coverage) |
                     blendChannel(under, 0, blue, coverage);
        }
    }
}

void drawSoftwareText(const char *text, float penX, float baselineY, float red, float green,
                      float blue, float scale, const unsigned char *atlas, uint32_t *pixels,
                      int32_t width, int32_t height, PixelBox clip) {
    for (const char *p = text; *p != '\0'; p++) {
        GlyphQuad q;
        if (!glyphQuad(*p, penX, baselineY, scale, &q))
            continue;
        drawGlyph(q, red, green, blue, atlas, pixels, width, height, clip);
        // The pen moves only past drawable characters; others add no width.
        penX = q.nextPenX;
    }
}

PixelBox textLineBox(const char *text, float penX, float baselineY, float scale) {
    float left = 0, bottom = 0, right = 0, top = 0;
    textExtent(text, penX, baselineY, scale, &left, &bottom, &right, &top);
    // With no glyph, textExtent leaves left above right, and an empty box results. Otherwise the
    // box is rounded outward and padded by one pixel on each side.
    if (left > right)
        return {0, 0, 0, 0};
    return {static_cast<int32_t>(std::floor(left)) - 1,
            static_cast<int32_t>(std::floor(bottom)) - 1,
            static_cast<int32_t>(std::ceil(right)) + 1, static_cast<int32_t>(std::ceil(top)) + 1};
}
