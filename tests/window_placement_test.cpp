// Where the window opens in the work area of its monitor.
#include <gtest/gtest.h>

#include "window/window_placement.h"

namespace {

// Work areas in the system's (scaled) pixels, as a program that is not aware of the display's
// scaling sees them: the window keeps its 626 x 626 and Windows scales it.
TEST(WindowPlacement, CentredInTheWorkAreaAndNeverWithItsBottomUnderTheTaskbar) {
    struct Case {
        const char *name;
        ScreenArea area;
        int32_t x, y;
    };
    const Case cases[] = {
        // A screen without a taskbar: centred as on the whole screen, truncated towards zero.
        {"1280 x 1024, nothing taken", {0, 0, 1280, 1024}, 327, 199},
        {"an odd difference", {0, 0, 1281, 1025}, 327, 199},
        // 1920 x 1080 at 100 % with a 40-pixel taskbar at the bottom, at the top, at the left.
        {"taskbar at the bottom", {0, 0, 1920, 1040}, 647, 207},
        {"taskbar at the top", {0, 40, 1920, 1040}, 647, 247},
        {"taskbar at the left", {62, 0, 1858, 1080}, 678, 227},
        // A second monitor to the left of the primary one.
        {"a monitor to the left", {-1920, 0, 1920, 1040}, -1273, 207},
        // Exactly the window's height: it fills the work area.
        {"exactly as high", {0, 0, 1000, 626}, 187, 0},
        // 1366 x 768 at 125 % is 1093 x 614, and 574 high above the taskbar; 1920 x 1080 at 175 %
        // is 1097 x 617, and 594 high: the window's bottom rests on the taskbar, its top above
        // the screen.
        {"1366 x 768 at 125 %", {0, 0, 1093, 574}, 233, -52},
        {"1920 x 1080 at 175 %", {0, 0, 1097, 594}, 235, -32},
        {"taskbar at the top, too low", {0, 34, 1097, 560}, 235, -32},
        // Narrower than the window: its left edge, where the buttons are, stays in view.
        {"narrower", {100, 0, 600, 1000}, 100, 187},
    };
    for (const Case &c : cases) {
        int32_t x = 0;
        int32_t y = 0;
        placeInWorkArea(c.area, 626, 626, &x, &y);
        EXPECT_EQ(x, c.x) << c.name;
        EXPECT_EQ(y, c.y) << c.name;
        // The bottom edge, with the buttons and the status lines, is never below the work area.
        EXPECT_LE(y + 626, c.area.top + c.area.height) << c.name;
    }
}

} // namespace
