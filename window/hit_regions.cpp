#include <cstdlib>

#include "app/app_state.h"
#include "render/look.h"
#include "window/input.h"

// Each control's region: the same centre, half extents and strict tests as the shader draws it.
static bool inside(int32_t x, int32_t y, int32_t centreX, int32_t centreY, int32_t halfWidth,
                   int32_t halfHeight) {
    return abs(x - centreX) < halfWidth && abs(y - centreY) < halfHeight;
}

static bool insideButton(const ButtonPlace &button) {
    return inside(appState.mouseX, appState.mouseYUp, button.centreX, button.centreY,
                  button.halfWidth, button.halfHeight);
}

void updateHover(int32_t x, int32_t y) {
    appState.mouseX = x;
    appState.mouseYUp = appState.windowHeight - y;
    // The icons are placed from the top edge; only the close icon follows the width.
    appState.hoverClose =
        inside(x, y, appState.windowWidth - iconInset, iconDrop, iconHalfWidth, iconHalfHeight);
    appState.hoverSound = inside(x, y, iconInset, iconDrop, iconHalfWidth, iconHalfHeight);
    // The buttons are placed from the bottom edge.
    appState.hoverPrimary = appState.cabinetReady.load() && insideButton(primaryButton);
    appState.hoverHelp = insideButton(helpButton);
}
