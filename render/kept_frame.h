// On a renderer slow enough that frames are paced by their cost, the frame drawn whole is kept in
// a texture, and the frames that follow draw it back and redraw only what moves over it.
#pragma once

#include "render/frame_text.h"

// Copies the frame just drawn (the back buffer, not yet presented) into the kept texture. False
// when the texture or its program cannot be had: every frame is then drawn whole.
bool keepDrawnFrame(int32_t width, int32_t height);

// The kept frame with the panel drawn anew over it at `time`, and any line of text that lies
// over the panel; with `words` the status block too, which the kept frame then takes. The window's
// size and everything but the time and the status block's texts as when the frame was kept. False,
// with nothing drawn, where the two boxes meet (a very small window): a whole frame is needed.
bool drawSceneOverKeptFrame(const FrameInputs &inputs, float time, bool words);

// A new GL context has none of the kept frame's objects: they are made again when next needed
// (the objects of a context go with it).
void forgetKeptFrame();
