/*
 * Picks the window's opening corner in the work area, centring it, or pinning an oversized
 * window's bottom or left edge.
 */
#include "window/window_placement.h"

// For example, an 800-wide window in a 1920-wide area at left 0 gets x 560; 1200 high in 1040 at
// top 0 gets y -160.
void placeInWorkArea(const ScreenArea &workArea, int32_t width, int32_t height, int32_t *x,
                     int32_t *y) {
    *x = width > workArea.width ? workArea.left : workArea.left + (workArea.width - width) / 2;
    *y = height > workArea.height ? workArea.top + workArea.height - height
                                  : workArea.top + (workArea.height - height) / 2;
}
