/*
 * Draws one window frame with GL. renderFrame reads the shared state into FrameInputs, and
 * drawFrame clears to the key colour. It then draws the backdrop program as one quad with its
 * uniforms and three pictures, and lays out and draws the text lines over it. Finally presentFrame
 * swaps the buffers. elapsedSeconds is the animation clock since timerStart.
 */
#include "render/frame.h"

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/render_resources.h"
#include "render/text.h"

float elapsedSeconds() {
    // Counter ticks since timerStart over ticks per second: at a frequency of 10,000,000,
    // 25,000,000 ticks give 2.5 seconds.
    const int64_t ticks = performanceCounter() - renderResources.timerStart;
    return static_cast<float>(ticks) / static_cast<float>(renderResources.timerFrequency);
}

static void bindPicture(GLenum unit, GLuint texture, const char *sampler, int number) {
    const GlFunctions &gl = glFunctions;
    gl.glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The sampler takes the unit's number, not its enum: GL_TEXTURE2 goes with 2. The uniform
    // lands on the program in use, so drawBackdropQuad selects it first.
    gl.glUniform1i(gl.glGetUniformLocation(renderResources.backdropProgram, sampler), number);
}

void drawBackdropQuad(const FrameInputs &inputs, float time) {
    const GlFunctions &gl = glFunctions;
    const RenderResources &r = renderResources;
    gl.glUseProgram(r.backdropProgram);
    const GLuint program = r.backdropProgram;
    gl.glUniform1f(gl.glGetUniformLocation(program, "iTime"), time);
    gl.glUniform2f(gl.glGetUniformLocation(program, "iResolution"),
                   static_cast<float>(inputs.width), static_cast<float>(inputs.height));
    gl.glUniform1f(gl.glGetUniformLocation(program, "iInstallHover"),
                   inputs.hoverPrimary ? 1.0f : 0.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "iHelpHover"), inputs.hoverHelp ? 1.0f : 0.0f);
    gl.glUniform1f(gl.glGetUniformLocation(program, "iPrimaryVisible"),
                   inputs.cabinetReady ? 1.0f : 0.0f);
    bindPicture(GL_TEXTURE0, r.backdropTexture, "iBackground", 0);
    bindPicture(GL_TEXTURE1, r.closeIconTexture, "iCloseBtn", 1);
    bindPicture(GL_TEXTURE2, inputs.soundMuted ? r.soundMutedTexture : r.soundOnTexture,
                "iSoundBtn", 2);
    gl.glBindVertexArray(r.quadVao);
    // Four vertices as a triangle strip make the one quad.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void drawFrame(const FrameInputs &inputs, float time) {
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f); // the key colour, where nothing else is drawn
    glClear(GL_COLOR_BUFFER_BIT);
    // The backdrop's and text's alpha mix over what lies beneath; blending is turned off again
    // after the text.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawBackdropQuad(inputs, time);
    FrameText text;
    layOutFrameText(inputs, &text);
    for (int i = 0; i < text.count; i++) {
        const TextLine &line = text.lines[i];
        drawText(line.text, line.x, line.baseline, line.red, line.green, line.blue, line.scale);
    }
    glDisable(GL_BLEND);
}

void renderFrame() {
    FrameInputs inputs;
    readFrameInputs(&inputs);
    drawFrame(inputs, elapsedSeconds());
    presentFrame();
}
