/*
 * Keeps one processor-drawn copy of the window in the file-local softwareFrame and puts it on
 * screen through the platform's plain pixel path. loadSoftwareFrame decodes the pictures and bakes
 * the font atlas once. renderSoftwareFrame fills every pixel with the backdrop and then lays the
 * frame's text lines over it. Later scene calls redraw only the panel's moving pixels, and with
 * words the status block, on top of that stored frame. renderSoftwareScene returns false when the
 * size changed or text lies over the panel, and drawSoftwareScene then draws the whole frame
 * instead.
 */
#include "render/software_frame.h"

#include <vector>

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/embedded_assets.h"
#include "render/software_backdrop.h"
#include "render/software_text.h"
#include "render/text.h"

namespace {

// width and height are the size the pixels were last drawn at; renderSoftwareScene compares them
// with the inputs to tell whether the stored frame can be drawn on. pixels holds width times
// height values.
struct SoftwareFrame {
    Picture background;
    Picture closeIcon;
    Picture soundMuted;
    Picture soundOn;
    std::vector<unsigned char> atlas;
    std::vector<uint32_t> pixels;
    int32_t width;
    int32_t height;
};

SoftwareFrame softwareFrame;

// The frame's flags become the shader's 0 or 1 floats. The sound icon is picked by the muted flag,
// so both sound pictures stay decoded.
BackdropInputs backdropInputs(const FrameInputs &inputs, float time) {
    const SoftwareFrame &f = softwareFrame;
    return {time,
            static_cast<float>(inputs.width),
            static_cast<float>(inputs.height),
            inputs.hoverPrimary ? 1.0f : 0.0f,
            inputs.hoverHelp ? 1.0f : 0.0f,
            inputs.cabinetReady ? 1.0f : 0.0f,
            &f.background,
            &f.closeIcon,
            inputs.soundMuted ? &f.soundMuted : &f.soundOn};
}

void show(int32_t left, int32_t top, int32_t width, int32_t height) {
    const SoftwareFrame &f = softwareFrame;
    showPlainPixels(f.pixels.data(), f.width, f.height, left, top, width, height);
}

} // namespace

// The atlas is zeroed before baking. Without font data, every coverage sample is then 0, and
// drawSoftwareText leaves the pixels as they are.
bool loadSoftwareFrame() {
    SoftwareFrame &f = softwareFrame;
    // The backdrop is the window; the icons may be missing, as a texture may.
    if (!decodePicture(backdropPng, backdropPng_size, &f.background))
        return false;
    decodePicture(closeIconPng, closeIconPng_size, &f.closeIcon);
    decodePicture(soundMutedPng, soundMutedPng_size, &f.soundMuted);
    decodePicture(soundOnPng, soundOnPng_size, &f.soundOn);
    f.atlas.assign(static_cast<size_t>(atlasSize) * atlasSize, 0);
    if (fontDataPresent(oxaniumFont, oxaniumFont_size))
        bakeGlyphs(oxaniumFont, f.atlas.data());
    return true;
}

bool startSoftwareFrame() {
    // The && means plain drawing is started only after loading succeeded.
    return loadSoftwareFrame() && startPlainDrawing(appState.windowHandle.load(),
                                                    appState.windowWidth, appState.windowHeight);
}

void stopSoftwareFrame() { stopPlainDrawing(); }

namespace {

void drawLines(const FrameText &text, PixelBox clip) {
    SoftwareFrame &f = softwareFrame;
    for (int i = 0; i < text.count; i++) {
        const TextLine &line = text.lines[i];
        // Lines whose padded box misses the clip are skipped without sampling any glyph.
        if (boxesMeet(textLineBox(line.text, line.x, line.baseline, line.scale), clip))
            drawSoftwareText(line.text, line.x, line.baseline, line.red, line.green, line.blue,
                             line.scale, f.atlas.data(), f.pixels.data(), f.width, f.height, clip);
    }
}

// A box of window pixels (origin bottom-left) shown.
void showBox(PixelBox box) {
    const SoftwareFrame &f = softwareFrame;
    // Converts a bottom-left box to the top-origin rectangle show takes. With height 600 and a box
    // from bottom 100 to top 250, the rectangle starts 350 rows down and is 150 rows tall.
    show(box.left, f.height - box.top, box.right - box.left, box.top - box.bottom);
}

} // namespace

void renderSoftwareFrame(const FrameInputs &inputs, float time) {
    SoftwareFrame &f = softwareFrame;
    f.width = inputs.width;
    f.height = inputs.height;
    f.pixels.resize(static_cast<size_t>(f.width) * f.height);
    // A zero width or height leaves pixels empty, so nothing is drawn. renderSoftwareScene then
    // refuses too, until a whole frame of real size is drawn.
    if (f.pixels.empty())
        return;
    drawBackdrop(backdropInputs(inputs, time), f.pixels.data());
    FrameText text;
    layOutFrameText(inputs, &text);
    drawLines(text, {0, 0, f.width, f.height});
}

void drawWholeSoftwareFrame(const FrameInputs &inputs, float time) {
    renderSoftwareFrame(inputs, time);
    show(0, 0, softwareFrame.width, softwareFrame.height);
}

bool renderSoftwareScene(const FrameInputs &inputs, float time, bool words) {
    SoftwareFrame &f = softwareFrame;
    // Redrawing only parts is valid on a stored frame of the same size.
    if (f.width != inputs.width || f.height != inputs.height || f.pixels.empty())
        return false;
    // The moving pixels are drawn afresh, without words: where a line lies over the panel, the
    // whole frame is drawn instead.
    const PixelBox panel = panelBox(inputs.width, inputs.height);
    const PixelBox status = statusBlockBox(inputs.width);
    if (words && boxesMeet(panel, status))
        return false;
    FrameText text;
    layOutFrameText(inputs, &text);
    for (int i = 0; i < text.count; i++) {
        const TextLine &line = text.lines[i];
        // The moving pixels are redrawn without text, so any line over the panel would be erased.
        if (boxesMeet(textLineBox(line.text, line.x, line.baseline, line.scale), panel))
            return false;
    }
    const BackdropInputs backdrop = backdropInputs(inputs, time);
    // The moving pixels come first. With words, the status block's still pixels are then restored,
    // which erases the old lines, before the new lines blend over them. Blending onto the old
    // lines would stack the text.
    drawMovingBackdrop(backdrop, f.pixels.data());
    if (words) {
        // The status block's still pixels, without the old lines, and the new lines over them.
        drawStillBackdrop(backdrop, f.pixels.data(), status);
        drawLines(text, status);
    }
    return true;
}

void drawSoftwareScene(const FrameInputs &inputs, float time, bool words) {
    if (!renderSoftwareScene(inputs, time, words)) {
        drawWholeSoftwareFrame(inputs, time);
        return;
    }
    // Only the redrawn boxes are shown; the rest of the window keeps what it showed.
    showBox(panelBox(inputs.width, inputs.height));
    if (words)
        showBox(statusBlockBox(inputs.width));
}

void showSoftwareFrameAgain() { show(0, 0, softwareFrame.width, softwareFrame.height); }

const uint32_t *softwareFramePixels(int32_t *width, int32_t *height) {
    *width = softwareFrame.width;
    *height = softwareFrame.height;
    // The pointer is into the vector, so a later render that resizes it can move the pixels.
    return softwareFrame.pixels.data();
}
