// The processor's frame against the GPU's, both drawn in this process for the same moment and
// state: the GPU's in the program's real window and GL context (Mesa's software renderer under
// Xvfb, or Wine's OpenGL over it), read back before any swap. And the frames that redraw only
// what moves, against frames drawn whole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/frame_text.h"
#include "render/gl_api.h"
#include "render/kept_frame.h"
#include "render/software_backdrop.h"
#include "render/software_frame.h"
#include "tests/support/program_window.h"

namespace {

constexpr int side = 626;

// A frame top row first, 0x00RRGGBB a pixel, as the processor's frame is kept.
struct Frame {
    int width;
    int height;
    std::vector<uint32_t> pixels;
};

int channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF); }

struct State {
    int width;
    bool ready;
    bool installed;
    bool hoverPrimary;
    bool hoverHelp;
    bool muted;
    const char *status;
    const char *progress;
    const char *cause;
};

FrameInputs inputsFor(const State &s) {
    FrameInputs inputs;
    memset(&inputs, 0, sizeof inputs);
    inputs.width = s.width;
    inputs.height = side;
    inputs.cabinetReady = s.ready;
    inputs.modInstalled = s.installed;
    inputs.hoverPrimary = s.hoverPrimary;
    inputs.hoverHelp = s.hoverHelp;
    inputs.soundMuted = s.muted;
    snprintf(inputs.status, sizeof inputs.status, "%s", s.status);
    snprintf(inputs.progress, sizeof inputs.progress, "%s", s.progress);
    snprintf(inputs.cause, sizeof inputs.cause, "%s", s.cause);
    return inputs;
}

// The back buffer as it stands, turned top row first.
Frame backBuffer(int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    Frame frame = {width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const unsigned char *p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            frame.pixels[static_cast<size_t>(height - 1 - y) * width + x] =
                static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        }
    return frame;
}

// The window's size as the size handling sets it: the text's projection follows it.
void useWindowSize(int width, int height) {
    appState.windowWidth = width;
    appState.windowHeight = height;
    glViewport(0, 0, width, height);
}

Frame gpuFrame(const FrameInputs &inputs, float time) {
    useWindowSize(inputs.width, inputs.height);
    drawFrame(inputs, time);
    return backBuffer(inputs.width, inputs.height);
}

Frame processorsFrame() {
    Frame frame = {0, 0, {}};
    const uint32_t *pixels = softwareFramePixels(&frame.width, &frame.height);
    frame.pixels.assign(pixels, pixels + static_cast<size_t>(frame.width) * frame.height);
    return frame;
}

Frame processorsFrame(const FrameInputs &inputs, float time) {
    renderSoftwareFrame(inputs, time);
    return processorsFrame();
}

// A glyph of the status lines at their scale, a capital with room around it: 8 x 10 pixels.
constexpr int glyphWidth = 8;
constexpr int glyphHeight = 10;
// A pixel differs plainly when a channel differs by more than this many levels.
constexpr int plainly = 48;

struct Difference {
    double mean[3];  // levels of 255, per channel
    int worstRegion; // plainly differing pixels in the worst glyph-sized region
    int plainPixels;
};

Difference compare(const Frame &a, const Frame &b) {
    Difference d = {{0, 0, 0}, 0, 0};
    const int w = a.width, h = a.height;
    // Plainly differing pixels, summed over the rectangle from the top-left corner.
    std::vector<int> sums(static_cast<size_t>(w + 1) * (h + 1), 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint32_t p = a.pixels[static_cast<size_t>(y) * w + x];
            const uint32_t q = b.pixels[static_cast<size_t>(y) * w + x];
            int largest = 0;
            for (int c = 0; c < 3; c++) {
                const int diff = std::abs(channel(p, c) - channel(q, c));
                d.mean[c] += diff;
                largest = std::max(largest, diff);
            }
            const int plain = largest > plainly;
            d.plainPixels += plain;
            sums[static_cast<size_t>(y + 1) * (w + 1) + x + 1] =
                plain + sums[static_cast<size_t>(y) * (w + 1) + x + 1] +
                sums[static_cast<size_t>(y + 1) * (w + 1) + x] -
                sums[static_cast<size_t>(y) * (w + 1) + x];
        }
    for (double &mean : d.mean)
        mean /= static_cast<double>(w) * h;
    for (int y = 0; y + glyphHeight <= h; y++)
        for (int x = 0; x + glyphWidth <= w; x++) {
            auto at = [&](int cx, int cy) { return sums[static_cast<size_t>(cy) * (w + 1) + cx]; };
            const int count = at(x + glyphWidth, y + glyphHeight) - at(x, y + glyphHeight) -
                              at(x + glyphWidth, y) + at(x, y);
            d.worstRegion = std::max(d.worstRegion, count);
        }
    return d;
}

// A region differs as a whole when a third of its pixels differ plainly: a glyph missing, another
// in its place, or one moved by its own width; the edges the two renderers round apart (a dirt
// square, a ring's stripe) are lines of a pixel or two.
constexpr int wholeRegion = glyphWidth * glyphHeight / 3;

bool differsAsAWhole(const Difference &d) { return d.worstRegion >= wholeRegion; }

// The frame as the owner sees it, the key colour left out, beside the test executable.
void savePicture(const Frame &frame, const std::string &name) {
    std::vector<unsigned char> rgba(frame.pixels.size() * 4);
    for (size_t i = 0; i < frame.pixels.size(); i++) {
        const uint32_t p = frame.pixels[i];
        rgba[i * 4] = static_cast<unsigned char>(p >> 16);
        rgba[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
        rgba[i * 4 + 2] = static_cast<unsigned char>(p);
        rgba[i * 4 + 3] = p == 0x00FF00FF ? 0 : 255;
    }
    char executable[1024] = "";
    executablePath(executable, sizeof executable);
    std::string folder = executable;
    folder = folder.substr(0, folder.find_last_of(platformPathSeparator));
    stbi_write_png((folder + platformPathSeparator + name).c_str(), frame.width, frame.height, 4,
                   rgba.data(), frame.width * 4);
}

class SoftwareFrame : public ProgramWindowSuite {
  protected:
    static void SetUpTestSuite() {
        ProgramWindowSuite::SetUpTestSuite();
        loaded = loadSoftwareFrame();
    }
    void SetUp() override {
        ProgramWindowSuite::SetUp();
        ASSERT_TRUE(loaded) << "the pictures decode and the font bakes";
    }
    void TearDown() override { useWindowSize(side, side); }
    static bool loaded;
};
bool SoftwareFrame::loaded = false;

struct FrameCase {
    const char *name;
    float time;
    State state;
};

// Times: 0 (glitch off), 2.2 (glitch at full strength), 4.4 (off, negative wraps), 13.5 (rising,
// every wrap negative), two hours and 2.25 s (full). Each with its own controls and words.
const FrameCase frameCases[] = {
    {"start, no cabinet",
     0.0f,
     {side, false, false, false, false, false, initialStatusText, "", ""}},
    {"full glitch, INSTALL lit, sound off",
     2.2f,
     {side, true, false, true, false, true, "Cabinet detected.\nPress INSTALL to begin.", "", ""}},
    {"RESTORE, help lit, a copy under way",
     4.4f,
     {side, true, true, false, true, false, "Copying discs...\nRacing\n(this can take a while)",
      "168 of 168 MB - 99% - less than a minute left", ""}},
    {"rising glitch, a failure and its cause",
     13.5f,
     {side, true, false, false, false, false,
      "Emulator install failed.\nadb: failed to install Emulator.apk: Failure "
      "[INSTALL_FAILED_USER_RESTRICTED]",
      "", "Installing over USB is off.\nTurn on Install via USB."}},
    {"two hours, a narrower window",
     7202.25f,
     {500, true, false, false, false, false, "Installing emulator...", "", ""}},
};

TEST_F(SoftwareFrame, DrawsWhatTheGpuDraws) {
    for (const FrameCase &c : frameCases) {
        SCOPED_TRACE(c.name);
        const FrameInputs inputs = inputsFor(c.state);
        const Frame gpu = gpuFrame(inputs, c.time);
        const Frame processor = processorsFrame(inputs, c.time);
        ASSERT_EQ(processor.width, gpu.width);
        ASSERT_EQ(processor.height, gpu.height);
        const Difference d = compare(gpu, processor);
        std::printf("[ figures  ] %s: mean difference %.3f %.3f %.3f levels, %d pixels differ "
                    "plainly, at most %d in a glyph-sized region\n",
                    c.name, d.mean[0], d.mean[1], d.mean[2], d.plainPixels, d.worstRegion);
        for (int channel = 0; channel < 3; channel++)
            EXPECT_LT(d.mean[channel], 2.0) << "channel " << channel;
        EXPECT_FALSE(differsAsAWhole(d)) << d.worstRegion << " plainly differing pixels";
        if (c.time == 4.4f) { // the pair in the README
            savePicture(gpu, "frame-gl.png");
            savePicture(processor, "frame-software.png");
        }
    }
}

// The comparison above sees a single word or control out of place.
TEST_F(SoftwareFrame, ComparisonSeesOneWordOrLightAmiss) {
    const State drawn = {
        side, true, false, false, false, false, "Cabinet detected.\nPress INSTALL to begin.",
        "",   ""};
    State other[] = {drawn, drawn, drawn};
    other[0].status = "Cabinet detected.\nPress RESTORE to begin.";
    other[1].installed = true;
    other[2].hoverPrimary = true;
    const Frame gpu = gpuFrame(inputsFor(drawn), 4.4f);
    for (const State &s : other) {
        const Difference d = compare(gpu, processorsFrame(inputsFor(s), 4.4f));
        std::printf(
            "[ figures  ] %d plainly differing pixels, at most %d in a glyph-sized region\n",
            d.plainPixels, d.worstRegion);
        EXPECT_TRUE(differsAsAWhole(d)) << d.worstRegion << " plainly differing pixels";
    }
}

struct OverCase {
    const char *name;
    State before;
    const char *status; // the status text of the frame drawn over it
    const char *progress;
    bool words;
    float times[2];
};

// Only the panel moves; then the status lines and the progress line change as well, and go.
const OverCase overCases[] = {
    {"the scene",
     {side, true, false, true, false, false, "Cabinet detected.\nPress INSTALL to begin.", "", ""},
     "Cabinet detected.\nPress INSTALL to begin.",
     "",
     false,
     {1.0f, 2.2f}},
    {"the scene, a narrower window",
     {500, false, false, false, true, true, initialStatusText, "", ""},
     initialStatusText,
     "",
     false,
     {4.4f, 13.5f}},
    {"a progress line comes",
     {side, true, false, false, false, false, "Copying discs...\nRacing", "", ""},
     "Copying discs...\nRacing\n(this can take a while)",
     "87 of 150 MB - 58% - about 1 min left",
     true,
     {4.4f, 4.9f}},
    {"the status lines grow shorter",
     {side, true, true, false, false, false, "Copying discs...\nRacing\n(this can take a while)",
      "168 of 168 MB - 99% - less than a minute left", ""},
     "Done!",
     "",
     true,
     {7200.0f, 7202.25f}},
};

// A frame drawn over the one before (only what moves, and the status block where its texts
// changed) is the frame drawn whole, pixel for pixel: on the GPU over the kept copy, and on the
// processor.
TEST_F(SoftwareFrame, FramesOverTheFrameBeforeAreWholeFrames) {
    for (const OverCase &c : overCases) {
        SCOPED_TRACE(c.name);
        const FrameInputs before = inputsFor(c.before);
        FrameInputs after = before;
        snprintf(after.status, sizeof after.status, "%s", c.status);
        snprintf(after.progress, sizeof after.progress, "%s", c.progress);
        useWindowSize(before.width, before.height);
        drawFrame(before, c.times[0]);
        ASSERT_TRUE(keepDrawnFrame(before.width, before.height));
        ASSERT_TRUE(drawSceneOverKeptFrame(after, c.times[1], c.words));
        const Frame over = backBuffer(after.width, after.height);
        EXPECT_TRUE(over.pixels == gpuFrame(after, c.times[1]).pixels) << "GPU";

        renderSoftwareFrame(before, c.times[0]);
        ASSERT_TRUE(renderSoftwareScene(after, c.times[1], c.words));
        const Frame processorOver = processorsFrame();
        EXPECT_TRUE(processorOver.pixels == processorsFrame(after, c.times[1]).pixels)
            << "processor";
    }
}

// What moves lies inside the panel's box, and the time moves it.
TEST_F(SoftwareFrame, OnlyThePanelMoves) {
    const FrameInputs inputs = inputsFor({side, true, false, false, false, false, "", "", ""});
    const Frame before = processorsFrame(inputs, 1.0f);
    const Frame after = processorsFrame(inputs, 1.5f);
    const PixelBox box = panelBox(side, side);
    int changed = 0, outside = 0;
    for (int row = 0; row < side; row++)
        for (int x = 0; x < side; x++) {
            const size_t at = static_cast<size_t>(row) * side + x;
            if (before.pixels[at] == after.pixels[at])
                continue;
            changed++;
            const int y = side - 1 - row;
            outside += x < box.left || x >= box.right || y < box.bottom || y >= box.top;
        }
    EXPECT_GT(changed, 10000);
    EXPECT_EQ(outside, 0);
}

} // namespace
