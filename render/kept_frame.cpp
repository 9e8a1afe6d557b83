/*
 * Keeps a frame drawn whole in a texture so that later frames can redraw only what changes over
 * it. After a whole frame, keepDrawnFrame copies the back buffer into the texture. Each later
 * frame calls drawSceneOverKeptFrame, which draws the texture over the window and then, scissored
 * to the panel's box and optionally the status block's box, redraws the backdrop and every text
 * line that meets those boxes. The program, the texture and its size live in this file's statics
 * and are made lazily by prepare; forgetKeptFrame clears them for a new context.
 */
#include "render/kept_frame.h"

#include "render/embedded_assets.h"
#include "render/frame.h"
#include "render/render_resources.h"
#include "render/shader_program.h"
#include "render/software_backdrop.h"
#include "render/software_text.h"
#include "render/text.h"

static GLuint keptProgram = 0;
static GLuint keptTexture = 0;
static int32_t keptWidth = 0;
static int32_t keptHeight = 0;
// Once set, the program's build is not tried again until forgetKeptFrame.
static bool unavailable = false;

void forgetKeptFrame() {
    keptProgram = 0;
    keptTexture = 0;
    keptWidth = 0;
    keptHeight = 0;
    unavailable = false;
}

static bool prepare(int32_t width, int32_t height) {
    if (unavailable)
        return false;
    if (keptProgram == 0) {
        // Made only when needed, and without a box should it fail: whole frames do as well.
        keptProgram = buildProgramQuietly(reinterpret_cast<const char *>(backdropVertexSource),
                                          reinterpret_cast<const char *>(keptFrameFragmentSource));
        if (keptProgram == 0) {
            unavailable = true;
            return false;
        }
    }
    if (keptTexture == 0)
        glGenTextures(1, &keptTexture);
    glFunctions.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, keptTexture);
    // Storage is reallocated only when the size changes. The filters are set because the default
    // minifying filter needs mipmaps, which this texture never has.
    if (width != keptWidth || height != keptHeight) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        keptWidth = width;
        keptHeight = height;
    }
    return true;
}

bool keepDrawnFrame(int32_t width, int32_t height) {
    if (!prepare(width, height))
        return false;
    // Texture and window share their origin, so pixel (x, y) of the window lands at texel (x, y).
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    return true;
}

// The backdrop drawn again inside `box` as a whole frame draws it, and the text that lies there.
static void redrawBox(const FrameInputs &inputs, const FrameText &text, float time, PixelBox box) {
    // A box of {400, 0, 640, 30} gives a scissor 240 wide and 30 high.
    glScissor(box.left, box.bottom, box.right - box.left, box.top - box.bottom);
    drawBackdropQuad(inputs, time);
    for (int i = 0; i < text.count; i++) {
        const TextLine &line = text.lines[i];
        // Lines outside the box are left as the kept frame has them.
        if (boxesMeet(textLineBox(line.text, line.x, line.baseline, line.scale), box))
            drawText(line.text, line.x, line.baseline, line.red, line.green, line.blue, line.scale);
    }
}

bool drawSceneOverKeptFrame(const FrameInputs &inputs, float time, bool words) {
    const PixelBox panel = panelBox(inputs.width, inputs.height);
    const PixelBox status = statusBlockBox(inputs.width);
    if (words && boxesMeet(panel, status))
        return false;
    const GlFunctions &gl = glFunctions;
    // This uses keptProgram and keptTexture as keepDrawnFrame left them, so a successful
    // keepDrawnFrame at this size must come first.
    gl.glUseProgram(keptProgram);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, keptTexture);
    gl.glUniform1i(gl.glGetUniformLocation(keptProgram, "keptFrame"), 0);
    gl.glBindVertexArray(renderResources.quadVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // Everything that moves lies inside the panel's box.
    FrameText text;
    layOutFrameText(inputs, &text);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    redrawBox(inputs, text, time, panel);
    if (words)
        redrawBox(inputs, text, time, status);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Only the status block goes back into the kept frame: its new texts then stay for the frames
    // that follow, while the panel is redrawn every time.
    if (words) {
        glFunctions.glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, keptTexture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, status.left, status.bottom, status.left,
                            status.bottom, status.right - status.left, status.top - status.bottom);
    }
    return true;
}
