// Prints the time per frame at 626 x 626: in the software GL of this machine the whole frame, the
// backdrop draw alone, the text alone and the panel redrawn over a kept frame (what a slow
// renderer draws between whole frames), with the draw calls a frame makes; and the same frame
// drawn by the processor, whole and only what moves.
#include <chrono>
#include <cstdio>

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/gl_api.h"
#include "render/kept_frame.h"
#include "render/render_resources.h"
#include "render/software_frame.h"
#include "render/text.h"

// The texts the text-alone pass draws: the first five go through drawText one line each, the sixth
// through drawTextLines, so its embedded newline splits it into two lines.
static const char *const frameTexts[] = {"INSTALL",
                                         "HOW TO ENABLE",
                                         "USB DEBUGGING",
                                         "Ardwyn Presents... Quillmere",
                                         "ENABLE USB DEBUGGING ON THE CABINET FIRST",
                                         "Cabinet detected.\nPress INSTALL to begin."};

// Counts only bytes at or above 32 read as signed char, so the newline in the last text is skipped
// and any byte of 128 or more (negative as signed char) is skipped too; "INSTALL" adds 7.
static int glyphCount() {
    int glyphs = 0;
    for (const char *text : frameTexts)
        for (const char *p = text; *p; p++)
            glyphs += static_cast<signed char>(*p) >= 32;
    return glyphs;
}

// Milliseconds per frame, and the processor's milliseconds per frame (all threads).
struct FrameCost {
    double clock;
    double processor;
};

// One untimed draw, finished with glFinish, runs before the clocks are read, so the first draw's
// work stays out of the averages; the processor figure is the rise in processorSeconds over the
// same frames.
template <typename Draw> static FrameCost costPerFrame(int frames, Draw draw) {
    draw();
    glFinish();
    const double used = processorSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        draw();
        glFinish(); // the software renderer works until here
    }
    const double clock =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Sixty frames taking 600 ms of clock give 10 ms per frame; the processor seconds are scaled
    // to milliseconds the same way.
    return {clock / frames, (processorSeconds() - used) * 1000.0 / frames};
}

// The name is left-aligned in 36 columns so the figures of every line stand under each other.
static void print(const char *name, FrameCost cost) {
    printf("  %-36s: %8.2f ms per frame, %8.2f ms of the processor\n", name, cost.clock,
           cost.processor);
}

int main() {
    // The checks stop at the first failure, so a missing window never reaches the GL context or
    // graphics setup.
    if (createMainWindow(626, 626) != WindowCreation::Created ||
        !createGlContext(appState.windowHandle.load()) || !initGraphics()) {
        printf("no window or GL context (is a display set? try xvfb-run)\n");
        return 1;
    }
    renderResources.timerFrequency = performanceFrequency();
    renderResources.timerStart = performanceCounter();
    glViewport(0, 0, 626, 626);
    // The status set here is the same text as frameTexts[5], so the whole frame shows the panel
    // the text pass imitates.
    appState.cabinetReady = true;
    setStatusText("%s", "Cabinet detected.\nPress INSTALL to begin.");
    const GlFunctions &gl = glFunctions;
    const RenderResources &r = renderResources;
    // The inputs are read once and reused unchanged by every kept-frame and processor draw below.
    FrameInputs inputs;
    readFrameInputs(&inputs);

    const int frames = 60;
    const FrameCost whole = costPerFrame(frames, [] { renderFrame(); });
    // The backdrop program's uniforms are looked up by name on every frame, as part of the
    // measured cost, and the quad is a four-vertex triangle strip.
    const FrameCost backdrop = costPerFrame(frames, [&] {
        gl.glUseProgram(r.backdropProgram);
        gl.glUniform1f(gl.glGetUniformLocation(r.backdropProgram, "iTime"), elapsedSeconds());
        gl.glUniform2f(gl.glGetUniformLocation(r.backdropProgram, "iResolution"), 626, 626);
        gl.glUniform1f(gl.glGetUniformLocation(r.backdropProgram, "iPrimaryVisible"), 1);
        gl.glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, r.backdropTexture);
        gl.glBindVertexArray(r.quadVao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    });
    const FrameCost text = costPerFrame(frames, [] {
        // Blending is switched off again at the end so the passes after this one start with it
        // off.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        for (int i = 0; i < 5; i++)
            drawText(frameTexts[i], 100, 300, 1, 1, 1, 0.4f);
        drawTextLines(frameTexts[5], 400, 82, 0.8f, 0.8f, 0.8f, 0.4f, 14);
        glDisable(GL_BLEND);
    });
    // One full frame is drawn and kept before the panel pass; when keepDrawnFrame fails the pass
    // is still timed but its line is not printed.
    drawFrame(inputs, elapsedSeconds());
    const bool kept = keepDrawnFrame(626, 626);
    const FrameCost scene = costPerFrame(frames, [&] {
        drawSceneOverKeptFrame(inputs, elapsedSeconds(), false);
        presentFrame();
    });
    printf("frame benchmark, 626 x 626, %d frames each, %s\n", frames,
           reinterpret_cast<const char *>(glGetString(GL_RENDERER)));
    print("whole frame (with the swap)", whole);
    print("backdrop draw alone", backdrop);
    print("text alone", text);
    if (kept)
        print("panel over the kept frame (with swap)", scene);
    // The count is one backdrop draw plus one per glyph counted by glyphCount.
    printf("  %-36s: %d (1 backdrop + %d glyphs)\n", "draw calls per frame", 1 + glyphCount(),
           glyphCount());

    // The processor half needs a window without GL and a started software frame; either failing
    // ends the run with 1.
    if (!windowWithoutGl() || !startSoftwareFrame()) {
        printf("the processor's frame could not start\n");
        return 1;
    }
    // The whole processor frame is timed over 10 frames only, against 60 for the rest.
    const FrameCost softwareWhole =
        costPerFrame(10, [&] { drawWholeSoftwareFrame(inputs, elapsedSeconds()); });
    const FrameCost softwareScene =
        costPerFrame(frames, [&] { drawSoftwareScene(inputs, elapsedSeconds(), false); });
    printf("the processor's frame, 626 x 626\n");
    print("whole frame (shown)", softwareWhole);
    print("only what moves (shown)", softwareScene);
    // The software frame is stopped before its window is released.
    stopSoftwareFrame();
    releaseWindow();
    return 0;
}
