#include "render/frame_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "render/look.h"
#include "render/text.h"

constexpr float statusBlockMargin = 6.0f;
constexpr int32_t statusBlockLeft = 400;
constexpr int32_t statusFirstBaseline = 82;
// A cause is two short lines; wrapped, three at most.
constexpr int maxCauseLines = 3;

void readFrameInputs(FrameInputs *inputs) {
    inputs->width = appState.windowWidth;
    inputs->height = appState.windowHeight;
    inputs->cabinetReady = appState.cabinetReady.load();
    inputs->modInstalled = appState.modInstalled.load();
    inputs->hoverPrimary = appState.hoverPrimary;
    inputs->hoverHelp = appState.hoverHelp;
    inputs->soundMuted = appState.soundMuted;
    copyStatusText(inputs->status, sizeof inputs->status);
    copyProgressText(inputs->progress, sizeof inputs->progress);
    copyCauseText(inputs->cause, sizeof inputs->cause);
}

bool controlsDiffer(const FrameInputs &a, const FrameInputs &b) {
    return a.width != b.width || a.height != b.height || a.hoverPrimary != b.hoverPrimary ||
           a.hoverHelp != b.hoverHelp || a.soundMuted != b.soundMuted;
}

bool cabinetDiffers(const FrameInputs &a, const FrameInputs &b) {
    return a.cabinetReady != b.cabinetReady || a.modInstalled != b.modInstalled;
}

bool statusDiffers(const FrameInputs &a, const FrameInputs &b) {
    return strcmp(a.status, b.status) != 0 || strcmp(a.progress, b.progress) != 0 ||
           strcmp(a.cause, b.cause) != 0;
}

// The glyphs stand at most 26 pixels above their baseline at the 32-pixel bake (the font's ascent
// is 790 of 1000 units), 10.4 at the status lines' scale, and reach less than a pixel left of
// their pen; a pixel to spare on each side.
PixelBox statusBlockBox(int32_t width) {
    return {statusBlockLeft - 2, 0, width, statusFirstBaseline + 12};
}

// 8-bit colour components as the text takes them.
static constexpr float component(int value) { return static_cast<float>(value) / 255.0f; }

static float statusTextWidth(const char *text) { return measureText(text, 0.4f); }

static void addLine(FrameText *text, const char *words, float x, float baseline, float red,
                    float green, float blue, float scale) {
    TextLine &line = text->lines[text->count++];
    snprintf(line.text, sizeof line.text, "%s", words);
    line.x = x;
    line.baseline = baseline;
    line.red = red;
    line.green = green;
    line.blue = blue;
    line.scale = scale;
}

// The status block runs from x = 400 to the window's right edge, less a small margin; its lines
// step down 14 pixels from the baseline at 82. While a long step moves bytes, its progress line
// follows the status lines in the same colour, and the status text gives up a line for it; after
// a failure the cause takes that place, and its lines come off the status text's in the same way.
static void addStatusLines(const FrameInputs &inputs, FrameText *text) {
    const float blockWidth = static_cast<float>(inputs.width) - 400.0f - statusBlockMargin;
    StatusLayout progressLines;
    layOutProgressLine(inputs.progress, blockWidth, statusTextWidth, &progressLines);
    StatusLayout causeLines;
    layOutStatusText(inputs.cause, blockWidth, maxCauseLines, statusTextWidth, &causeLines);
    StatusLayout statusLines;
    layOutStatusText(inputs.status, blockWidth,
                     maxStatusLines - progressLines.count - causeLines.count, statusTextWidth,
                     &statusLines);
    float baseline = 82.0f;
    for (const StatusLayout *layout : {&statusLines, &progressLines, &causeLines})
        for (int i = 0; i < layout->count; i++, baseline -= 14.0f)
            addLine(text, layout->lines[i], 400.0f, baseline, 0.8f, 0.8f, 0.8f, 0.4f);
}

// The labels sit centred on the drawn buttons; title and warning centred on the window's width,
// taken down to a whole pixel; the status block to the right of the help button.
void layOutFrameText(const FrameInputs &inputs, FrameText *text) {
    text->count = 0;
    const float labelShade = component(245);
    const float width = static_cast<float>(inputs.width);
    const float height = static_cast<float>(inputs.height);
    const float labelX = static_cast<float>(primaryButton.centreX);
    const float helpX = static_cast<float>(helpButton.centreX);
    if (inputs.cabinetReady) {
        const char *label = inputs.modInstalled ? "RESTORE" : "INSTALL";
        const float w = measureText(label, 0.4f);
        addLine(text, label, labelX - w * 0.5f, 61.0f, labelShade, labelShade, labelShade, 0.4f);
    }
    const float howWidth = measureText("HOW TO ENABLE", 0.4f);
    const float usbWidth = measureText("USB DEBUGGING", 0.4f);
    addLine(text, "HOW TO ENABLE", helpX - howWidth * 0.5f, 72.0f, labelShade, labelShade,
            labelShade, 0.4f);
    addLine(text, "USB DEBUGGING", helpX - usbWidth * 0.5f, 56.0f, labelShade, labelShade,
            labelShade, 0.4f);

    const char title[] = "Ardwyn Presents... Quillmere";
    const float titleWidth = measureText(title, 0.5f);
    addLine(text, title, floorf(width * 0.5f - titleWidth * 0.5f), height - 38.0f, component(60),
            component(187), component(217), 0.5f);
    const char warning[] = "ENABLE USB DEBUGGING ON THE CABINET FIRST";
    const float warningWidth = measureText(warning, 0.35f);
    addLine(text, warning, floorf(width * 0.5f - warningWidth * 0.5f), height - 56.0f,
            component(255), component(100), component(100), 0.35f);

    addStatusLines(inputs, text);
}
