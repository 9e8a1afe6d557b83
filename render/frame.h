// render/: drawing the window: the GL objects, the pictures, the backdrop shader, text and the
// frame. It may use platform/ and app/'s state.
//
// Drawing one whole frame of the window with GL, and the animation's clock.
#pragma once

#include "render/frame_text.h"

// Reads the shared state, draws the whole frame and presents it.
void renderFrame();
float elapsedSeconds();

// The whole frame for the inputs at `time` into the back buffer, not yet presented.
void drawFrame(const FrameInputs &inputs, float time);

// The backdrop program over the window (as far as the scissor lets it), with the frame's
// uniforms and pictures.
void drawBackdropQuad(const FrameInputs &inputs, float time);
