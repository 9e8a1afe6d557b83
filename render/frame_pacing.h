// When the main loop draws, and how much. Where a whole frame costs the processor little (a
// graphics card), every pass draws it whole, paced by the display where the driver waits for it.
// Where a frame costs more than its share of the processor at the display's pace (a software
// renderer, or the processor's own frame), the frames are thrifty: the moving scene is drawn only
// as often as its cost allows, the whole frame only when something in it changed (at once for
// what the user changed, with the next scene frame for what the program's threads wrote), and
// nothing in between.
#pragma once

#include <cstdint>

#include "render/frame_text.h"

enum class FrameWork {
    Nothing,
    Whole,     // every pixel
    Scene,     // only what moves, over the frame drawn before
    Words,     // what moves and the status block, over the frame drawn before
    ShowAgain, // the frame drawn before, shown again whole
};

// The share of one processor that thrifty frames take, on average; half that while an install or
// restore runs, which leaves the rest to adb.
constexpr double frameShareOfProcessor = 0.3;
constexpr double frameShareWhileWorking = 0.15;

// Starts afresh; `alwaysThrifty` for the processor's frame, which never costs little.
void startFramePacing(bool alwaysThrifty);

// What this pass should draw for the inputs as they are, at `now` seconds.
FrameWork frameWorkNow(const FrameInputs &inputs, double now);

// The frame just drawn, begun at `start` seconds, and what it cost: the longer of the processor
// time and the clock time it took. `working`: an install or restore runs.
void frameDrawn(FrameWork work, const FrameInputs &inputs, double start, double cost, bool working);

// Nothing of the window could be seen (minimised or covered): it is drawn whole once it can.
void frameUnseen();
// The system lost what the window showed: it is shown whole again.
void frameExposed();

// Whether the frames are thrifty now.
bool framesThrifty();

// How long the loop may sleep after this pass, in milliseconds: 1 while every pass draws, else
// until the next scene frame, and never so long that a change waits to be seen.
uint32_t pauseAfterPass(double now);

// How many frames have been drawn or shown again in this process, from any thread.
uint64_t framesShown();
