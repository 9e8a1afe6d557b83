#include "render/software_backdrop.h"

#include <algorithm>
#include <cmath>

#include <stb_image.h>

#include "render/look.h"

// Every step in float, in the order the shader writes it: a double anywhere would round
// differently from the GPU where the formulas hash their inputs. Where a term is exactly zero (a
// blend of weight 0, a noise axis whose coordinate is whole), it is left out: the result is the
// same, and the processor draws the panel in a fraction of the time.
namespace {

struct V2 {
    float x, y;
};
struct V3 {
    float x, y, z;
};

V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
V2 operator*(V2 a, float k) { return {a.x * k, a.y * k}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(V2 a) { return std::sqrt(dot(a, a)); }

float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float mix(float a, float b, float k) { return a + (b - a) * k; }
V3 mix(V3 a, V3 b, float k) { return {mix(a.x, b.x, k), mix(a.y, b.y, k), mix(a.z, b.z, k)}; }

// std::floor, without the library call it is on a processor without SSE 4.1: from 2^23 on every
// float is whole already.
inline float floorOf(float x) {
    if (!(std::fabs(x) < 8388608.0f))
        return x;
    const float whole = static_cast<float>(static_cast<int32_t>(x));
    return whole > x ? whole - 1.0f : whole;
}

// sin, the same on every system and as close as the C library's: the argument is brought within
// about a quarter turn of 0 in double precision, then the series to the 13th power. (MinGW's sinf
// goes through the x87 unit, and made the Windows build's panel take three times as long.)
inline float sine(float x) {
    const double turns = static_cast<double>(x) * 0.63661977236758134; // quarter turns
    if (!(std::fabs(turns) < 1e15))
        return std::sin(x);
    const int64_t quarter = static_cast<int64_t>(turns >= 0.0 ? turns + 0.5 : turns - 0.5);
    const double r = static_cast<double>(x) - static_cast<double>(quarter) * 1.5707963267948966;
    const double r2 = r * r;
    const double s =
        r * (1.0 + r2 * (-1.0 / 6 +
                         r2 * (1.0 / 120 +
                               r2 * (-1.0 / 5040 +
                                     r2 * (1.0 / 362880 +
                                           r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800.0)))))));
    const double c =
        1.0 +
        r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 +
                                            r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                                                                      r2 * (1.0 / 479001600.0))))));
    switch (quarter & 3) {
    case 0:
        return static_cast<float>(s);
    case 1:
        return static_cast<float>(c);
    case 2:
        return static_cast<float>(-s);
    default:
        return static_cast<float>(-c);
    }
}

float fract(float x) { return x - floorOf(x); }
float wrap(float x, float y) { return x - y * floorOf(x / y); }
float step(float e, float x) { return x < e ? 0.0f : 1.0f; }
float band(float y, float a, float b) { return (y >= a && y <= b) ? 1.0f : 0.0f; }

float ramp(float e0, float e1, float x) {
    const float s = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

// A lattice coordinate's bit pattern as the shader's uvec3(ivec3(p)) has it; through 64 bits so
// that the very large block times of a long run stay defined here.
inline uint32_t latticeWord(float v) { return static_cast<uint32_t>(static_cast<int64_t>(v)); }

constexpr uint32_t ui0 = 1597334673u;
constexpr uint32_t ui1 = 3812015801u;
constexpr uint32_t ui2 = 2798796415u;
const float uif = 1.0f / static_cast<float>(4294967295u); // rounds to 2^-32

// hash33 of a corner, from the products of its three words with UI3 (XORed into h), dotted with
// the offset (f - corner): each corner's term of the gradient noise.
inline float cornerTerm(uint32_t h, float fx, float fy, float fz) {
    const float gx = 2.0f * (static_cast<float>(h * ui0) * uif) - 1.0f;
    const float gy = 2.0f * (static_cast<float>(h * ui1) * uif) - 1.0f;
    const float gz = 2.0f * (static_cast<float>(h * ui2) * uif) - 1.0f;
    return gx * fx + gy * fy + gz * fz;
}

inline float smooth(float v) { return v * v * (3.0f - 2.0f * v); }

// The shader's gradient noise where z is whole: its weight u.z is 0, so the blend along z keeps
// the corners at z = p.z alone.
float gnoiseWholeZ(float x, float y, float z) {
    const float px = floorOf(x), py = floorOf(y), pz = floorOf(z);
    const float fx = x - px, fy = y - py, fz = z - pz;
    const uint32_t x0 = latticeWord(px) * ui0, x1 = latticeWord(px + 1.0f) * ui0;
    const uint32_t y0 = latticeWord(py) * ui1, y1 = latticeWord(py + 1.0f) * ui1;
    const uint32_t z0 = latticeWord(pz) * ui2;
    const float ux = smooth(fx), uy = smooth(fy);
    return mix(
        mix(cornerTerm(x0 ^ y0 ^ z0, fx, fy, fz), cornerTerm(x1 ^ y0 ^ z0, fx - 1, fy, fz), ux),
        mix(cornerTerm(x0 ^ y1 ^ z0, fx, fy - 1, fz), cornerTerm(x1 ^ y1 ^ z0, fx - 1, fy - 1, fz),
            ux),
        uy);
}

// The same where x is 0: the corners at x = 0 alone.
float gnoiseZeroX(float y, float z) {
    const float py = floorOf(y), pz = floorOf(z);
    const float fy = y - py, fz = z - pz;
    const uint32_t y0 = latticeWord(py) * ui1, y1 = latticeWord(py + 1.0f) * ui1;
    const uint32_t z0 = latticeWord(pz) * ui2, z1 = latticeWord(pz + 1.0f) * ui2;
    const float uy = smooth(fy), uz = smooth(fz);
    return mix(mix(cornerTerm(y0 ^ z0, 0, fy, fz), cornerTerm(y1 ^ z0, 0, fy - 1, fz), uy),
               mix(cornerTerm(y0 ^ z1, 0, fy, fz - 1), cornerTerm(y1 ^ z1, 0, fy - 1, fz - 1), uy),
               uz);
}

// And where x is 0 and z whole: two corners.
float gnoiseZeroXWholeZ(float y, float z) {
    const float py = floorOf(y), pz = floorOf(z);
    const float fy = y - py, fz = z - pz;
    const uint32_t y0 = latticeWord(py) * ui1, y1 = latticeWord(py + 1.0f) * ui1;
    const uint32_t z0 = latticeWord(pz) * ui2;
    return mix(cornerTerm(y0 ^ z0, 0, fy, fz), cornerTerm(y1 ^ z0, 0, fy - 1, fz), smooth(fy));
}

float h21(V2 p) {
    V2 q = {fract(p.x * 123.34f), fract(p.y * 456.21f)};
    const float s = dot(q, q + V2{45.32f, 45.32f});
    q = q + V2{s, s};
    return fract(q.x * q.y);
}

float ell(V2 p, V2 centre, V2 radii) {
    return 1.0f - ramp(0.85f, 1.0f, length((p - centre) / radii));
}

float ring(V2 p, V2 centre, V2 radii, float w) {
    const float d = length((p - centre) / radii);
    return ramp(1.0f, 1.0f - w, d) * ramp(1.0f - 2.4f * w, 1.0f - 1.4f * w, d);
}

float hillY(float x) {
    return 54.0f + 9.0f * sine(0.021f * x) + 5.0f * sine(0.047f * x + 1.7f) +
           2.5f * sine(0.011f * x - 0.6f);
}

float heroCover(V2 p) {
    float cover = ell(p, {0.0f, 0.0f}, {8.0f, 8.0f});
    for (int i = 0; i < 3; i++) {
        const float fi = static_cast<float>(i);
        const V2 a = {-4.0f, 1.0f + 2.2f * fi};
        const V2 b = a + V2{-7.0f - 1.5f * fi, 2.0f + 1.2f * fi};
        const V2 pa = p - a;
        const V2 ba = b - a;
        const float h = clampf(dot(pa, ba) / dot(ba, ba), 0.0f, 1.0f);
        cover = std::max(cover, 1.0f - ramp(1.4f, 2.6f, length(pa - ba * h)));
    }
    return cover;
}

constexpr V3 skyLow = {0.16f, 0.52f, 0.92f};
constexpr V3 skyHigh = {0.42f, 0.76f, 0.99f};
constexpr V3 cloudWhite = {0.95f, 0.98f, 1.0f};
constexpr V3 farHillGreen = {0.16f, 0.55f, 0.32f};
constexpr V3 loopGreen = {0.22f, 0.62f, 0.30f};
constexpr V3 loopHighlight = {0.85f, 0.92f, 0.55f};
constexpr V3 grassLight = {0.30f, 0.78f, 0.24f};
constexpr V3 grassDark = {0.16f, 0.55f, 0.16f};
constexpr V3 dirtLight = {0.62f, 0.36f, 0.16f};
constexpr V3 dirtDark = {0.45f, 0.24f, 0.10f};
constexpr V3 ringGold = {1.0f, 0.84f, 0.10f};
constexpr V3 ringShine = {1.0f, 0.98f, 0.72f};
constexpr V3 heroDark = {0.13f, 0.32f, 0.86f};
constexpr V3 heroLight = {0.30f, 0.55f, 1.0f};
constexpr V3 streakWhite = {1.0f, 1.0f, 1.0f};
constexpr V3 palmGreen = {0.09f, 0.30f, 0.14f};

// What the scene's moving parts do at one time: the same for every pixel, so worked out once.
struct Scene {
    float time;
    float scroll;
    float loopX;
    float ringX[5], ringY[5], ringSquash[5];
    float heroY;
    float palmX[3], palmBase[3];
};

Scene sceneAt(float t) {
    Scene scene = {};
    scene.time = t;
    scene.scroll = 46.0f * t;
    scene.loopX = wrap(160.0f - 0.6f * scene.scroll, 640.0f) - 40.0f;
    for (int i = 0; i < 5; i++) {
        const float fi = static_cast<float>(i);
        const float rx = wrap(30.0f + 74.0f * fi - scene.scroll, 400.0f) - 40.0f;
        scene.ringX[i] = rx;
        scene.ringY[i] = hillY(rx + scene.scroll) + 26.0f + 4.0f * sine(2.4f * t + fi);
        scene.ringSquash[i] = std::fabs(sine(3.0f * t + 1.1f * fi));
    }
    scene.heroY = hillY(96.0f + scene.scroll) + 11.0f + 3.2f * std::fabs(sine(6.0f * t));
    for (int i = 0; i < 3; i++) {
        const float px =
            wrap(130.0f * static_cast<float>(i) - 1.35f * scene.scroll, 460.0f) - 60.0f;
        scene.palmX[i] = px;
        scene.palmBase[i] = hillY(px + scene.scroll);
    }
    return scene;
}

// The shader's vantorGame. Each layer is skipped where its weight is 0 for certain (with half a
// unit to spare): far above the ground, away from the loop, a ring, the hero or a palm.
V3 vantorGame(V2 s, const Scene &scene) {
    const float t = scene.time;
    const V2 P = {320.0f * s.x, 200.0f * s.y};
    const float wx = P.x + scene.scroll;

    V3 col = mix(skyLow, skyHigh, clampf(P.y / 200.0f, 0.0f, 1.0f));

    if (P.y > 112.0f) {
        const float n =
            0.5f + 0.5f * gnoiseWholeZ((P.x + 8.0f * t) * 0.012f, (P.y - 140.0f) * 0.05f, 3.0f);
        col = mix(col, cloudWhite, 0.85f * ramp(0.42f, 0.72f, n) * ramp(112.0f, 150.0f, P.y));
    }

    if (P.y < 56.5f) { // the far hills' line lies at 54 or below
        const float fh = 44.0f + 7.0f * sine(0.006f * wx) + 3.0f * sine(0.013f * wx + 2.0f);
        col = mix(col, farHillGreen, 0.55f * ramp(fh + 2.0f, fh - 1.0f, P.y));
    }

    if (std::fabs(P.x - scene.loopX) < 30.5f && std::fabs(P.y - 74.0f) < 34.5f) {
        const float d = length((P - V2{scene.loopX, 74.0f}) / V2{30.0f, 34.0f});
        const float lo = ramp(1.0f, 0.93f, d) * ramp(0.70f, 0.78f, d);
        col = mix(col, loopGreen, lo);
        col = mix(col, loopHighlight, lo * step(0.985f, fract(26.0f * d)));
    }

    if (P.y < 72.5f) { // the ground's line lies at 70.5 or below
        const float gy = hillY(wx);
        const float grass = ramp(gy + 1.5f, gy - 1.0f, P.y);
        col = mix(col, grassLight, grass);
        col = mix(col, grassDark, grass * ramp(gy - 1.0f, gy - 6.0f, P.y));
        const float dirt = ramp(gy - 6.0f, gy - 8.0f, P.y);
        const float k = wrap(floorOf(wx / 8.0f) + floorOf(P.y / 8.0f), 2.0f);
        col = mix(col, mix(dirtLight, dirtDark, k), dirt);
    }

    for (int i = 0; i < 5; i++) {
        const float q = scene.ringSquash[i];
        const float width = 3.0f + 5.0f * q;
        if (std::fabs(P.x - scene.ringX[i]) >= width + 0.5f ||
            std::fabs(P.y - scene.ringY[i]) >= 7.5f)
            continue;
        const float r = ring(P, {scene.ringX[i], scene.ringY[i]}, {width, 7.0f}, 0.42f);
        col = mix(col, ringGold, r);
        col = mix(col, ringShine, 0.5f * r * step(0.55f, q));
    }

    const float hy = scene.heroY;
    const V2 fromHero = P - V2{96.0f, hy};
    if (fromHero.x > -17.5f && fromHero.x < 8.5f && fromHero.y > -8.5f && fromHero.y < 13.0f) {
        const float cover = heroCover(fromHero);
        const float spin = 9.0f * t;
        const V3 hero = mix(heroDark, heroLight, 0.5f + 0.5f * sine(spin + 0.3f * (P.x - 96.0f)));
        col = mix(col, hero, cover);
    }

    float streak = 0.0f;
    for (int i = 0; i < 3; i++) {
        const float fi = static_cast<float>(i);
        const float y = hy - 4.0f + 4.0f * fi;
        streak =
            std::max(streak, band(P.y, y - 0.6f, y + 0.6f) * band(P.x, 62.0f - 8.0f * fi, 87.0f));
    }
    col = mix(col, streakWhite, 0.35f * streak);

    for (int i = 0; i < 3; i++) {
        const float px = scene.palmX[i];
        if (std::fabs(P.x - px) >= 15.5f)
            continue;
        const float base = scene.palmBase[i];
        const float trunk = band(P.x, px - 1.6f, px + 1.6f) * band(P.y, base, base + 30.0f);
        const float fronds = ell(P, {px, base + 31.0f}, {15.0f, 5.0f});
        col = mix(col, palmGreen, 0.9f * clampf(trunk + fronds, 0.0f, 1.0f));
    }
    return col;
}

V2 crtWarp(V2 c) {
    V2 q = c * 2.0f - V2{1.0f, 1.0f};
    const float r = length(q);
    const float rw = r / (1.0f - 0.10f * r * r);
    if (rw > 0.0001f)
        q = q * (rw / r);
    return (q + V2{1.0f, 1.0f}) * 0.5f;
}

// What the panel's effects do at one time.
struct Moment {
    Scene scene;
    float glitch;
    float split;     // the colour split e
    float blockTime; // bt
    float blockThreshold;
    float grainShift; // k
};

Moment momentAt(float t) {
    Moment m;
    m.scene = sceneAt(t);
    const float cycle = wrap(t, 6.0f);
    m.glitch = ramp(0.012f, 1.92f, cycle) * ramp(3.12f, 2.4f, cycle);
    m.split = 0.006f + 0.012f * m.glitch;
    m.blockTime = 300.0f * floorOf(20.0f * t);
    m.blockThreshold = 0.12f + 0.85f * m.glitch;
    m.grainShift = wrap(60.0f * t, 999.0f);
    return m;
}

// A pixel of the panel, less the time: the picture under it, how much of the panel and of the
// scene show there, and the CRT's fixed parts (the warp, the scanline and vignette factors).
struct PanelPoint {
    V3 picture;
    float mask; // centerMask
    float hood; // how much of the picture's bright line art stays over the scene
    V2 c;       // panel coordinate
    V2 w;       // warped coordinate
    float scan; // 0.72 + 0.28 (0.5 + 0.5 sin(220 w.y))
    float vignette;
    bool outside; // w beyond 0..1: the CRT's black border
};

// Whether the pixel shows something that moves: the scene, where neither the black border nor
// the picture's line art covers it.
bool moves(const PanelPoint &p) { return p.mask > 0.0f && !p.outside && p.hood < 1.0f; }

// The backdrop sample and the panel's fixed parts at a pixel; false where the backdrop is less
// than half opaque (the key colour).
bool panelPoint(const BackdropInputs &in, V2 pixel, PanelPoint *p, float *alpha) {
    const V2 resolution = {in.width, in.height};
    const V2 uv = pixel / resolution;
    float backdrop[4];
    sampleBilinear(*in.background, uv.x, uv.y, backdrop);
    *alpha = backdrop[3];
    if (backdrop[3] < 0.5f)
        return false;
    p->picture = {backdrop[0], backdrop[1], backdrop[2]};
    p->mask = ramp(0.05f, 0.13f, uv.x) * (1.0f - ramp(0.87f, 0.95f, uv.x)) *
              ramp(0.19f, 0.25f, uv.y) * (1.0f - ramp(0.75f, 0.81f, uv.y));
    if (p->mask <= 0.0f)
        return true;
    p->c = (uv - V2{0.06f, 0.20f}) / V2{0.88f, 0.60f};
    p->w = crtWarp(p->c);
    const V2 w = p->w;
    p->outside = w.x < 0.0f || w.x > 1.0f || w.y < 0.0f || w.y > 1.0f;
    p->scan = 0.72f + 0.28f * (0.5f + 0.5f * sine(220.0f * w.y));
    const float v = 14.0f * w.x * w.y * (1.0f - w.x) * (1.0f - w.y);
    p->vignette = 1.35f * std::pow(clampf(v, 0.0f, 1.0f), 0.28f);
    p->hood = ramp(0.11f, 0.30f, dot(p->picture, {0.299f, 0.587f, 0.114f}));
    return true;
}

// The shader's crtGame at a pixel inside the border, from its fixed parts.
V3 crtGame(const PanelPoint &p, const Moment &m, V2 resolution) {
    const float t = m.scene.time;
    const V2 w = p.w;
    const float dist = gnoiseZeroX(40.0f * w.y, 40.0f * t) * (0.05f * m.glitch + 0.003f) +
                       0.015f * ramp(0.996f, 1.0f, sine(3.0f * (w.y + 1.6f * t)));
    const V2 st = w + V2{dist, 0.0f};
    const float e = m.split;
    V3 col = {vantorGame(st + V2{e, 0.0f}, m.scene).x, vantorGame(st, m.scene).y,
              vantorGame(st - V2{e, 0.0f}, m.scene).z};

    const float g = m.blockThreshold;
    if (0.5f + 0.5f * gnoiseZeroXWholeZ(3.0f * w.x, m.blockTime) <= g &&
        0.5f + 0.5f * gnoiseZeroXWholeZ(4.0f * w.y, m.blockTime) <= g)
        col = mix(col, vantorGame({w.x + 0.06f * m.glitch * h21(w), w.y}, m.scene) * 1.1f, 0.55f);

    col = col * p.scan;
    const float k = m.grainShift;
    const float grain = (0.04f + 0.22f * m.glitch) * (h21(p.c * resolution + V2{k, k}) - 0.5f);
    col = col + V3{grain, grain, grain};
    col = col * p.vignette;
    return {std::max(col.x, 0.0f), std::max(col.y, 0.0f), std::max(col.z, 0.0f)};
}

// The backdrop's colour with the panel mixed in.
V3 withPanel(const PanelPoint &p, const Moment &m, V2 resolution) {
    if (p.mask <= 0.0f)
        return p.picture;
    V3 panel;
    if (p.outside)
        panel = mix(V3{0.0f, 0.0f, 0.0f}, p.picture, p.hood);
    else if (p.hood >= 1.0f)
        panel = p.picture; // the line art alone: the scene is mixed in with weight 0
    else
        panel = mix(crtGame(p, m, resolution), p.picture, p.hood);
    return mix(p.picture, panel, p.mask);
}

float sdRoundBox(V2 p, V2 b, float r) {
    const V2 d = V2{std::fabs(p.x), std::fabs(p.y)} - b + V2{r, r};
    const V2 outside = {std::max(d.x, 0.0f), std::max(d.y, 0.0f)};
    return length(outside) - r + std::min(std::max(d.x, d.y), 0.0f);
}

V3 buttonGlowColour(float hover) {
    return mix(V3{0.15f, 0.40f, 0.95f}, V3{1.0f, 0.80f, 0.15f}, hover);
}

// exp(-0.10 max(d, 0)): how the glow fades with the distance from the outline.
float glowFade(float d) { return std::exp(-0.10f * std::max(d, 0.0f)); }

V3 addGlow(V3 col, float fade, float hover) {
    return col + buttonGlowColour(hover) * (fade * (0.20f + 0.55f * hover) * 0.35f);
}

V3 button(V3 col, V2 pixel, const ButtonPlace &place, float hover) {
    const V2 p = pixel - V2{static_cast<float>(place.centreX), static_cast<float>(place.centreY)};
    const V2 h = {static_cast<float>(place.halfWidth), static_cast<float>(place.halfHeight)};
    const float d = sdRoundBox(p, h, buttonCornerRadius);
    const float inside = ramp(1.0f, -1.5f, d);
    const float edge = ramp(2.2f, 0.0f, std::fabs(d));
    const V3 fill = mix(V3{0.02f, 0.05f, 0.16f}, V3{0.05f, 0.13f, 0.36f}, hover);
    const V3 outline = mix(V3{0.16f, 0.45f, 0.95f}, V3{1.0f, 0.82f, 0.12f}, hover);
    const float bevel = ramp(0.2f * h.y, h.y, p.y) * (0.08f + 0.10f * hover);
    col = mix(col, fill, 0.9f * inside);
    col = col + V3{0.35f, 0.62f, 1.0f} * (bevel * inside);
    col = mix(col, outline, edge);
    return addGlow(col, glowFade(d), hover);
}

V3 icon(V3 col, const Picture &picture, V2 q) {
    if (std::fabs(q.x) < static_cast<float>(iconHalfWidth) &&
        std::fabs(q.y) < static_cast<float>(iconHalfHeight)) {
        const V2 at = (q + V2{16.0f, 14.0f}) / V2{32.0f, 28.0f};
        float s[4];
        sampleBilinear(picture, at.x, at.y, s);
        col = mix(col, V3{s[0], s[1], s[2]}, s[3]);
    }
    return col;
}

// The icons and the buttons over the backdrop and panel.
V3 controls(const BackdropInputs &in, V2 pixel, V3 col) {
    const float iconY = in.height - static_cast<float>(iconDrop);
    col = icon(col, *in.closeIcon, pixel - V2{in.width - static_cast<float>(iconInset), iconY});
    col = icon(col, *in.soundIcon, pixel - V2{static_cast<float>(iconInset), iconY});
    if (in.primaryVisible > 0.5f)
        col = button(col, pixel, primaryButton, in.installHover);
    return button(col, pixel, helpButton, in.helpHover);
}

// Whether the icons or a button's fill, bevel or outline reach the pixel: elsewhere the controls
// add only the buttons' glow.
bool underControls(const BackdropInputs &in, V2 pixel) {
    const V2 toClose = pixel - V2{in.width - static_cast<float>(iconInset),
                                  in.height - static_cast<float>(iconDrop)};
    const V2 toSound =
        pixel - V2{static_cast<float>(iconInset), in.height - static_cast<float>(iconDrop)};
    for (V2 q : {toClose, toSound})
        if (std::fabs(q.x) < static_cast<float>(iconHalfWidth) &&
            std::fabs(q.y) < static_cast<float>(iconHalfHeight))
            return true;
    for (const ButtonPlace &b : {primaryButton, helpButton})
        if (buttonDistance(pixel.x, pixel.y, static_cast<float>(b.centreX),
                           static_cast<float>(b.centreY), static_cast<float>(b.halfWidth),
                           static_cast<float>(b.halfHeight)) < 2.2f)
            return true;
    return false;
}

BackdropPixel pixelAt(const BackdropInputs &in, const Moment &m, int32_t x, int32_t y) {
    const V2 pixel = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
    PanelPoint p;
    float alpha = 0.0f;
    if (!panelPoint(in, pixel, &p, &alpha))
        return {1.0f, 0.0f, 1.0f, alpha, false};
    const V3 col = controls(in, pixel, withPanel(p, m, {in.width, in.height}));
    return {col.x, col.y, col.z, alpha, p.mask > 0.0f};
}

uint8_t level(float value) {
    return static_cast<uint8_t>(clampf(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A pixel whose colour moves with the time, and what it needs besides the time.
struct MovingPixel {
    int32_t index; // in the top-down pixels
    PanelPoint point;
    float primaryFade;
    float helpFade;
    bool underControls;
};

// The moving pixels of one window size and set of pictures.
struct MovingPixels {
    float width;
    float height;
    const Picture *background;
    std::vector<MovingPixel> pixels;
    std::vector<bool> moving; // by top-down index
};

MovingPixels movingPixels;

const MovingPixels &preparedMovingPixels(const BackdropInputs &in) {
    MovingPixels &prepared = movingPixels;
    if (prepared.width == in.width && prepared.height == in.height &&
        prepared.background == in.background && !prepared.moving.empty())
        return prepared;
    prepared.width = in.width;
    prepared.height = in.height;
    prepared.background = in.background;
    prepared.pixels.clear();
    const int32_t width = static_cast<int32_t>(in.width);
    const int32_t height = static_cast<int32_t>(in.height);
    prepared.moving.assign(static_cast<size_t>(width) * height, false);
    const PixelBox box = panelBox(width, height);
    for (int32_t y = box.bottom; y < box.top; y++)
        for (int32_t x = box.left; x < box.right; x++) {
            const V2 pixel = {static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            MovingPixel m;
            float alpha = 0.0f;
            if (!panelPoint(in, pixel, &m.point, &alpha) || !moves(m.point))
                continue;
            m.index = (height - 1 - y) * width + x;
            m.primaryFade = glowFade(buttonDistance(pixel.x, pixel.y, primaryButton.centreX,
                                                    primaryButton.centreY, primaryButton.halfWidth,
                                                    primaryButton.halfHeight));
            m.helpFade =
                glowFade(buttonDistance(pixel.x, pixel.y, helpButton.centreX, helpButton.centreY,
                                        helpButton.halfWidth, helpButton.halfHeight));
            m.underControls = underControls(in, pixel);
            prepared.pixels.push_back(m);
            prepared.moving[static_cast<size_t>(m.index)] = true;
        }
    prepared.pixels.shrink_to_fit();
    return prepared;
}

} // namespace

bool decodePicture(const unsigned char *bytes, size_t length, Picture *picture) {
    picture->width = 0;
    picture->height = 0;
    picture->rgba.clear();
    if (bytes == nullptr || length == 0)
        return false;
    int width = 0;
    int height = 0;
    int channels = 0;
    // The library's flag is process-wide: set for this decode alone, as the textures' is.
    stbi_set_flip_vertically_on_load(1);
    stbi_uc *pixels =
        stbi_load_from_memory(bytes, static_cast<int>(length), &width, &height, &channels, 4);
    stbi_set_flip_vertically_on_load(0);
    if (pixels == nullptr)
        return false;
    picture->width = width;
    picture->height = height;
    picture->rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return true;
}

void sampleBilinear(const Picture &picture, float s, float t, float out[4]) {
    if (picture.rgba.empty()) { // as GL samples a texture it has no picture for
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 1.0f;
        return;
    }
    const float u = s * static_cast<float>(picture.width) - 0.5f;
    const float v = t * static_cast<float>(picture.height) - 0.5f;
    const float i0 = floorOf(u);
    const float j0 = floorOf(v);
    const float a = u - i0;
    const float b = v - j0;
    const int x0 = std::min(std::max(static_cast<int>(i0), 0), picture.width - 1);
    const int x1 = std::min(std::max(static_cast<int>(i0) + 1, 0), picture.width - 1);
    const int y0 = std::min(std::max(static_cast<int>(j0), 0), picture.height - 1);
    const int y1 = std::min(std::max(static_cast<int>(j0) + 1, 0), picture.height - 1);
    const unsigned char *row0 = &picture.rgba[static_cast<size_t>(y0) * picture.width * 4];
    const unsigned char *row1 = &picture.rgba[static_cast<size_t>(y1) * picture.width * 4];
    for (int channel = 0; channel < 4; channel++) {
        const float bottom =
            mix(row0[x0 * 4 + channel] / 255.0f, row0[x1 * 4 + channel] / 255.0f, a);
        const float top = mix(row1[x0 * 4 + channel] / 255.0f, row1[x1 * 4 + channel] / 255.0f, a);
        out[channel] = mix(bottom, top, b);
    }
}

float buttonDistance(float x, float y, float centreX, float centreY, float halfX, float halfY) {
    return sdRoundBox(V2{x, y} - V2{centreX, centreY}, {halfX, halfY}, buttonCornerRadius);
}

void backdropFrame(const BackdropInputs &inputs, std::vector<BackdropPixel> *frame) {
    const int32_t width = static_cast<int32_t>(inputs.width);
    const int32_t height = static_cast<int32_t>(inputs.height);
    const Moment moment = momentAt(inputs.time);
    frame->clear();
    frame->reserve(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            frame->push_back(pixelAt(inputs, moment, x, y));
}

// The mask is above 0 for uv.x strictly between 0.05 and 0.95 and uv.y between 0.19 and 0.81;
// the box takes one pixel more on each side, so that rounding can only widen it.
PixelBox panelBox(int32_t width, int32_t height) {
    auto first = [](float edge, int32_t size) {
        return std::max(0, static_cast<int32_t>(std::floor(edge * static_cast<float>(size))) - 1);
    };
    auto last = [](float edge, int32_t size) {
        return std::min(size, static_cast<int32_t>(std::ceil(edge * static_cast<float>(size))) + 1);
    };
    return {first(0.05f, width), first(0.19f, height), last(0.95f, width), last(0.81f, height)};
}

uint32_t packedColour(float red, float green, float blue) {
    return static_cast<uint32_t>(level(red)) << 16 | static_cast<uint32_t>(level(green)) << 8 |
           level(blue);
}

void drawStillBackdrop(const BackdropInputs &inputs, uint32_t *pixels, PixelBox box) {
    const MovingPixels &prepared = preparedMovingPixels(inputs);
    const int32_t width = static_cast<int32_t>(inputs.width);
    const int32_t height = static_cast<int32_t>(inputs.height);
    const Moment moment = momentAt(inputs.time);
    for (int32_t y = std::max(box.bottom, 0); y < std::min(box.top, height); y++) {
        const size_t row = static_cast<size_t>(height - 1 - y) * width;
        for (int32_t x = std::max(box.left, 0); x < std::min(box.right, width); x++) {
            if (prepared.moving[row + x])
                continue;
            const BackdropPixel p = pixelAt(inputs, moment, x, y);
            pixels[row + x] =
                p.backdropAlpha < 0.5f ? packedKeyColour : packedColour(p.red, p.green, p.blue);
        }
    }
}

void drawBackdrop(const BackdropInputs &inputs, uint32_t *pixels) {
    const int32_t width = static_cast<int32_t>(inputs.width);
    const int32_t height = static_cast<int32_t>(inputs.height);
    drawStillBackdrop(inputs, pixels, {0, 0, width, height});
    drawMovingBackdrop(inputs, pixels);
}

void drawMovingBackdrop(const BackdropInputs &inputs, uint32_t *pixels) {
    const MovingPixels &prepared = preparedMovingPixels(inputs);
    const Moment moment = momentAt(inputs.time);
    const V2 resolution = {inputs.width, inputs.height};
    const int32_t width = static_cast<int32_t>(inputs.width);
    const int32_t height = static_cast<int32_t>(inputs.height);
    const bool primary = inputs.primaryVisible > 0.5f;
    for (const MovingPixel &m : prepared.pixels) {
        V3 col = withPanel(m.point, moment, resolution);
        if (m.underControls) {
            const V2 pixel = {static_cast<float>(m.index % width) + 0.5f,
                              static_cast<float>(height - 1 - m.index / width) + 0.5f};
            col = controls(inputs, pixel, col);
        } else {
            // Away from the controls' own pixels, each button adds only its glow.
            if (primary)
                col = addGlow(col, m.primaryFade, inputs.installHover);
            col = addGlow(col, m.helpFade, inputs.helpHover);
        }
        pixels[m.index] = packedColour(col.x, col.y, col.z);
    }
}
