#include "render/frame_pacing.h"

#include <algorithm>
#include <atomic>

namespace {

// A frame costs more than its share when it would take more than that share of the processor at
// 60 frames a second; a little over half of that again turns thrift off.
constexpr double thriftyAbove = frameShareOfProcessor / 60.0;
constexpr double lavishBelow = thriftyAbove / 2.0;
// The first frames compile the shaders: their cost says nothing of the next ones.
constexpr int firstFramesIgnored = 2;
constexpr int framesWeighed = 4;
// The processor's frame has no display to wait for.
constexpr double shortestThriftyInterval = 1.0 / 60.0;
constexpr double longestPause = 0.010;

struct FramePacing {
    bool alwaysThrifty;
    bool thrifty;
    bool drawnOnce;
    bool unseen;
    bool exposed;
    FrameInputs last;
    double nextScene;
    int framesIgnored;
    double costs[framesWeighed];
    int nextCost;
    int costsKept;
};

FramePacing pacing;
std::atomic<uint64_t> shown{0}; // read by tests from other threads

void weigh(double cost) {
    FramePacing &p = pacing;
    if (p.framesIgnored < firstFramesIgnored) {
        p.framesIgnored++;
        return;
    }
    p.costs[p.nextCost] = cost;
    p.nextCost = (p.nextCost + 1) % framesWeighed;
    if (p.costsKept < framesWeighed && ++p.costsKept < framesWeighed)
        return;
    // The cheapest of the last few: a hiccup of the system makes no renderer slow.
    const double cheapest = *std::min_element(p.costs, p.costs + framesWeighed);
    if (!p.thrifty && cheapest > thriftyAbove) {
        p.thrifty = true;
        p.unseen = true; // a thrifty frame starts whole, kept for the scenes after it
    } else if (p.thrifty && cheapest < lavishBelow) {
        p.thrifty = false;
    }
}

} // namespace

void startFramePacing(bool alwaysThrifty) {
    pacing = FramePacing{};
    pacing.alwaysThrifty = alwaysThrifty;
    pacing.thrifty = alwaysThrifty;
}

FrameWork frameWorkNow(const FrameInputs &inputs, double now) {
    const FramePacing &p = pacing;
    if (!p.drawnOnce || p.unseen || !p.thrifty || controlsDiffer(inputs, p.last))
        return FrameWork::Whole;
    if (p.exposed)
        return p.alwaysThrifty ? FrameWork::ShowAgain : FrameWork::Whole;
    if (now < p.nextScene)
        return FrameWork::Nothing;
    if (cabinetDiffers(inputs, p.last))
        return FrameWork::Whole;
    return statusDiffers(inputs, p.last) ? FrameWork::Words : FrameWork::Scene;
}

void frameDrawn(FrameWork work, const FrameInputs &inputs, double start, double cost,
                bool working) {
    FramePacing &p = pacing;
    shown++;
    p.exposed = false;
    if (work == FrameWork::ShowAgain)
        return;
    p.last = inputs;
    p.drawnOnce = true;
    p.unseen = false;
    // Each frame waits out its own cost: on average the frames take their share and no more.
    const double interval = cost / (working ? frameShareWhileWorking : frameShareOfProcessor);
    p.nextScene = start + std::max(interval, p.alwaysThrifty ? shortestThriftyInterval : 0.0);
    if (!p.alwaysThrifty)
        weigh(cost);
}

void frameUnseen() { pacing.unseen = true; }

void frameExposed() { pacing.exposed = true; }

bool framesThrifty() { return pacing.thrifty; }

uint32_t pauseAfterPass(double now) {
    if (!pacing.thrifty)
        return 1;
    const double wait = std::min(std::max(pacing.nextScene - now, 0.001), longestPause);
    return static_cast<uint32_t>(wait * 1000.0 + 0.5);
}

uint64_t framesShown() { return shown.load(); }
