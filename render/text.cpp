/*
 * Turns the baked font into glyph boxes and draws them with GL. bakeGlyphs rasterises characters
 * 32 to 127 into a single-channel atlas and fills renderResources.bakedGlyphs. loadFont uploads
 * that atlas as a texture and readies a one-glyph vertex buffer and the text program, which
 * drawText needs. glyphQuad derives each character's window box and atlas coordinates from the
 * baked data. drawText, textExtent and the processor's text path all place glyphs through
 * glyphQuad, while measureText adds the advances directly. drawTextLines splits a string at
 * newlines and steps down one line each.
 */
#include "render/text.h"

#include <cstdlib>
#include <stb_truetype.h>

#include "app/app_state.h"
#include "platform/platform.h"
#include "render/embedded_assets.h"
#include "render/render_resources.h"
#include "render/shader_program.h"

bool fontDataPresent(const unsigned char *bytes, size_t length) {
    if (bytes != nullptr && length >= 2)
        return true;
    // A null pointer or fewer than two bytes counts as missing, and the user is told with a
    // message box.
    showMessageBox(nullptr, "Could not load font data!", "Font Error", messageBoxOk);
    return false;
}

void bakeGlyphs(const unsigned char *bytes, unsigned char *atlas) {
    // The font is baked at 32 pixels high, 96 characters from code 32. Their boxes and offsets go
    // into bakedGlyphs for every later measure and draw.
    stbtt_BakeFontBitmap(bytes, 0, 32.0f, atlas, atlasSize, atlasSize, 32, 96,
                         renderResources.bakedGlyphs);
}

void loadFont(const unsigned char *bytes, size_t length) {
    if (!fontDataPresent(bytes, length))
        return;
    RenderResources &r = renderResources;
    const GlFunctions &gl = glFunctions;
    unsigned char *atlas = static_cast<unsigned char *>(malloc(atlasSize * atlasSize));
    if (atlas == nullptr)
        return; // no atlas: every text measures 0 and draws nothing
    bakeGlyphs(bytes, atlas);
    glGenTextures(1, &r.fontTexture);
    glBindTexture(GL_TEXTURE_2D, r.fontTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, atlasSize, atlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                 atlas);
    // Only the filters are set, and wrap stays at GL's default; coverageAt copies both for the
    // processor's text.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // glTexImage2D has taken the atlas into the texture, so the processor copy is freed.
    free(atlas);

    gl.glGenVertexArrays(1, &r.textVao);
    gl.glGenBuffers(1, &r.textVbo);
    gl.glBindVertexArray(r.textVao);
    gl.glBindBuffer(GL_ARRAY_BUFFER, r.textVbo);
    // 96 bytes hold one glyph: six vertices of four floats (x, y, s, t), which gives the 16-byte
    // stride below.
    gl.glBufferData(GL_ARRAY_BUFFER, 96, nullptr, GL_DYNAMIC_DRAW);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindVertexArray(0);

    r.textProgram = buildProgram(reinterpret_cast<const char *>(textVertexSource),
                                 reinterpret_cast<const char *>(textFragmentSource));
}

// A byte has a glyph when, read as a signed 8-bit value, it is 32 or more: 32 to 127.
static bool drawable(char c) { return static_cast<signed char>(c) >= 32; }

float measureText(const char *text, float scale) {
    float penX = 0.0f;
    float penY = 0.0f;
    for (const char *p = text; *p != '\0'; p++) {
        if (!drawable(*p))
            continue;
        stbtt_aligned_quad quad;
        // The pen advances in unscaled atlas pixels and is scaled once at the end; penY is not
        // used.
        stbtt_GetBakedQuad(renderResources.bakedGlyphs, atlasSize, atlasSize, *p - 32, &penX, &penY,
                           &quad, 1);
    }
    return penX * scale;
}

float drawText(const char *text, float penX, float baselineY, float red, float green, float blue,
               float scale) {
    const GlFunctions &gl = glFunctions;
    const RenderResources &r = renderResources;
    gl.glUseProgram(r.textProgram);
    const float width = static_cast<float>(appState.windowWidth);
    const float height = static_cast<float>(appState.windowHeight);
    // Window pixels to clip space, so the text follows a resized window.
    const float projection[16] = {2.0f / width, 0,  0, 0, 0, 2.0f / height, 0, 0, 0, 0, -1, 0,
                                  -1,           -1, 0, 1};
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(r.textProgram, "projection"), 1, GL_FALSE,
                          projection);
    gl.glUniform3f(gl.glGetUniformLocation(r.textProgram, "textColor"), red, green, blue);
    gl.glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.fontTexture);
    gl.glUniform1i(gl.glGetUniformLocation(r.textProgram, "text"), 0);
    gl.glBindVertexArray(r.textVao);
    for (const char *p = text; *p != '\0'; p++) {
        GlyphQuad q;
        if (!glyphQuad(*p, penX, baselineY, scale, &q))
            continue;
        const float vertices[24] = {q.left,  q.top,    q.s0, q.t0, q.left,  q.bottom, q.s0, q.t1,
                                    q.right, q.bottom, q.s1, q.t1, q.left,  q.top,    q.s0, q.t0,
                                    q.right, q.bottom, q.s1, q.t1, q.right, q.top,    q.s1, q.t0};
        gl.glBindBuffer(GL_ARRAY_BUFFER, r.textVbo);
        // Each glyph overwrites the one quad in the buffer and is drawn on its own.
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof vertices, vertices);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        penX = q.nextPenX;
    }
    gl.glBindVertexArray(0);
    // The pen after the last glyph is returned, so a caller can continue the line.
    return penX;
}

bool glyphQuad(char c, float penX, float baselineY, float scale, GlyphQuad *quad) {
    if (!drawable(c))
        return false;
    // The box is snapped to whole pixels about x 0 and the baseline, never about the pen, so a
    // fractional pen stays fractional.
    float qx = 0.0f;
    // The quad is taken with the pen at 0, so q.x0 is the glyph's offset from the pen and qx
    // afterwards is its advance.
    float qy = baselineY;
    stbtt_aligned_quad q;
    stbtt_GetBakedQuad(renderResources.bakedGlyphs, atlasSize, atlasSize, c - 32, &qx, &qy, &q, 1);
    quad->left = q.x0 * scale + penX;
    quad->right = (q.x1 - q.x0) * scale + quad->left;
    // stb's y grows downward from the baseline, so distances are mirrored upward and scaled. With
    // q.y0 at baseline minus 20 and scale 0.5, top is baseline plus 10.
    quad->top = (baselineY - q.y0) * scale + baselineY;
    quad->bottom = (baselineY - q.y1) * scale + baselineY;
    quad->s0 = q.s0;
    quad->t0 = q.t0;
    quad->s1 = q.s1;
    quad->t1 = q.t1;
    quad->nextPenX = qx * scale + penX;
    return true;
}

void textExtent(const char *text, float penX, float baselineY, float scale, float *left,
                float *bottom, float *right, float *top) {
    *left = *bottom = 1e30f;
    *right = *top = -1e30f;
    for (const char *p = text; *p != '\0'; p++) {
        GlyphQuad q;
        if (!glyphQuad(*p, penX, baselineY, scale, &q))
            continue;
        *left = q.left < *left ? q.left : *left;
        *right = q.right > *right ? q.right : *right;
        *bottom = q.bottom < *bottom ? q.bottom : *bottom;
        *top = q.top > *top ? q.top : *top;
        penX = q.nextPenX;
    }
}

int drawTextLines(const char *text, float x, float y, float red, float green, float blue,
                  float scale, float lineStep) {
    int lines = 0;
    const char *p = text;
    while (*p != '\0') {
        char line[256];
        int length = 0;
        // A line longer than 255 characters is cut, and the rest is drawn as the next line, since
        // no newline is consumed.
        while (*p != '\0' && *p != '\n' && length < 255)
            line[length++] = *p++;
        line[length] = '\0';
        // "a\n\nb" draws three lines, "a", an empty one and "b"; a trailing newline adds no line.
        if (*p == '\n')
            p++; // one newline only: an empty line between two counts and moves down
        drawText(line, x, y, red, green, blue, scale);
        y -= lineStep;
        lines++;
    }
    return lines;
}
