// The user's ways of closing the window, and the question asked first while an install or
// restore runs: a cabinet left half installed may not start its games any more.
#pragma once

enum class CloseWay {
    CloseIcon,   // the window's own close icon
    EscapeKey,   // Escape on the window
    SystemClose, // the system's close (Alt+F4, the taskbar, the window manager, a signal)
};

// The question's text, exactly as the box shows it.
extern const char closeWhileWorkingText[];

// Closes the window the way `way` does. While an operation runs the user is asked first; No
// changes nothing, Yes ends every tool run under way for good, then closes. A request made while
// the question is still open is the same request and is dropped.
void requestClose(CloseWay way);
