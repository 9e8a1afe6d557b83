// What a frame shows besides the time, and the words of a frame with their places, colours and
// sizes: worked out once for both frames, which the GPU draws with drawText and the processor with
// drawSoftwareText.
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "render/look.h"
#include "render/status_layout.h"

// The shared state a frame reads, taken at one moment.
struct FrameInputs {
    int32_t width;
    int32_t height;
    bool cabinetReady;
    bool modInstalled;
    bool hoverPrimary;
    bool hoverHelp;
    bool soundMuted;
    char status[statusTextSize];
    char progress[progressTextSize];
    char cause[causeTextSize];
};

void readFrameInputs(FrameInputs *inputs);

// What the user changes at once (the window's size, the lights under the cursor, the sound icon),
// and what the program's threads write: the cabinet's state (which shows or names the primary
// button) and the status block's texts.
bool controlsDiffer(const FrameInputs &a, const FrameInputs &b);
bool cabinetDiffers(const FrameInputs &a, const FrameInputs &b);
bool statusDiffers(const FrameInputs &a, const FrameInputs &b);

// One line of text: drawn from `x` on the baseline `baseline` (window pixels, origin bottom-left).
struct TextLine {
    char text[statusLineBytes];
    float x;
    float baseline;
    float red;
    float green;
    float blue;
    float scale;
};

// The label, the help button's two lines, the title, the warning and the status block.
constexpr int maxFrameTextLines = 5 + maxStatusLines;
struct FrameText {
    int count;
    TextLine lines[maxFrameTextLines];
};

// The lines in the order they are drawn.
void layOutFrameText(const FrameInputs &inputs, FrameText *text);

// The pixels the status block's lines may touch, in a window `width` wide: right of x = 400, from
// the window's bottom to above the first line's tallest glyph.
PixelBox statusBlockBox(int32_t width);
