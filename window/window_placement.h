// Where the window opens: in the work area of the monitor it opens on (the screen less the
// taskbar or panels), so that its controls never sit under them.
#pragma once

#include <cstdint>

struct ScreenArea {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

// The top-left corner for a window of the given size: centred in the area, in integer
// arithmetic. Where the area is lower than the window, its bottom edge (the buttons and the
// status lines) sits on the area's bottom edge and the top goes past the area's top; where the
// area is narrower, its left edge (the buttons) sits on the area's left edge.
void placeInWorkArea(const ScreenArea &workArea, int32_t width, int32_t height, int32_t *x,
                     int32_t *y);
