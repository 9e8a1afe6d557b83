// Words in the window: one glyph atlas baked at start-up from the carried font, and text measured
// and drawn in window pixels (origin bottom-left, y up, y given for the baseline).
#pragma once

#include <cstddef>

// The glyph atlas: 512 x 512 bytes of coverage, row 0 at the top.
constexpr int atlasSize = 512;

// False, after the "Font Error" box, when there is no font to bake.
bool fontDataPresent(const unsigned char *bytes, size_t length);

// Bakes characters 32 to 127 at 32 pixels into `atlas` and their places into the glyph table that
// measureText and both frames read.
void bakeGlyphs(const unsigned char *bytes, unsigned char *atlas);

// Bakes the atlas as above and makes the text's texture, program and buffer.
void loadFont(const unsigned char *bytes, size_t length);

// Width of the text at the scale; only bytes 32 to 127 count.
float measureText(const char *text, float scale);

// Draws one line (bytes outside 32 to 127 are skipped) and returns the pen x after it.
float drawText(const char *text, float penX, float baselineY, float red, float green, float blue,
               float scale);

// One glyph as both frames draw it: its box in window pixels (y up) and its place in the atlas
// (s from left to right, t from top to bottom), and the pen after it. False for a byte without a
// glyph.
struct GlyphQuad {
    float left, right, top, bottom;
    float s0, t0, s1, t1;
    float nextPenX;
};
bool glyphQuad(char c, float penX, float baselineY, float scale, GlyphQuad *quad);

// The box around the glyphs of one line; empty (left above right) when it has none.
void textExtent(const char *text, float penX, float baselineY, float scale, float *left,
                float *bottom, float *right, float *top);

// Draws the text's lines, each `lineStep` below the one before; returns how many.
int drawTextLines(const char *text, float x, float y, float red, float green, float blue,
                  float scale, float lineStep);
