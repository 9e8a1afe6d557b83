// The window drawn by the processor, for a PC on which GL cannot draw it: the same frame as the
// GPU's (the backdrop shader's twin, the same words in the same places), shown through the
// platform's plain 2D path. What does not move is drawn once; a scene frame redraws only the
// panel's moving pixels and shows only the panel's box.
#pragma once

#include <cstdint>

#include "render/frame_text.h"

// Decodes the pictures and bakes the font. False without a backdrop picture.
bool loadSoftwareFrame();

// Loads as above and readies the window's plain drawing. False when the window cannot be drawn
// this way either.
bool startSoftwareFrame();
void stopSoftwareFrame();

// Every pixel of the frame for the inputs at `time`, not shown.
void renderSoftwareFrame(const FrameInputs &inputs, float time);

// Every pixel for the inputs at `time`, shown whole.
void drawWholeSoftwareFrame(const FrameInputs &inputs, float time);

// Only what moves, and with `words` the status block too, on a frame drawn whole before for the
// same inputs but the status block's texts; unless a line of text lies over the panel: then the
// whole frame.
void drawSoftwareScene(const FrameInputs &inputs, float time, bool words);

// The same, not shown; false (and nothing drawn) where a whole frame is needed instead.
bool renderSoftwareScene(const FrameInputs &inputs, float time, bool words);

// The frame last drawn, shown whole again (the system lost what the window showed).
void showSoftwareFrameAgain();

// The frame last drawn: 0x00RRGGBB, top row first, `width` x `height`.
const uint32_t *softwareFramePixels(int32_t *width, int32_t *height);
