// render/: drawing the window: the GL objects, the pictures, the backdrop shader, text and the
// frame. It may use platform/ and app/'s state.
//
// Drawing one whole frame of the window, and the animation's clock.
#pragma once

void renderFrame();
float elapsedSeconds();
