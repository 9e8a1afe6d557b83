// window/: what the window does with the owner's input, its controls, boxes and placement. It may
// use render/, audio/, cabinet/, adb/, payload/, app/ and platform/.
//
// What the window does with each message it cares about, written once for every platform. The
// platform's message code turns its own messages into these calls.
#pragma once

#include <cstdint>

// The system's close, once agreed (see requestClose), and the destroy message, which never asks:
// the poller is told to stop, the work folder goes at once, and the main loop ends after its
// current pass.
void handleCloseMessage();

// The new client size, each as the 16-bit word the message carries.
void handleSizeMessage(uint32_t widthWord, uint32_t heightWord);

// A key press; only Escape (27) does anything: it asks to close.
constexpr uint32_t escapeKey = 27;
void handleKeyDown(uint32_t key);

// A cursor move to the client position (x, y), origin top-left, y down.
void handleMouseMove(uint32_t xWord, uint32_t yWord);

// The system says part of the window must be drawn again (uncovered, say).
void handleExposed();

// A press or release of either mouse button. A press that begins a drag captures the mouse,
// and a release lets it go.
void handleButtonDown();
void handleButtonUp();

// The system took the mouse from the window (Windows: WM_CAPTURECHANGED): a drag under way ends
// where the window is, as a release would end it.
void handleMouseCaptureLost();
