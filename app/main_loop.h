// The main loop on the UI thread: each pass handles the window's messages and draws what the
// frame pacing asks for, until `appRunning` is cleared.
#pragma once

// `software`: the processor draws the window, GL otherwise. `paced` false draws the whole frame on
// every pass, even while nothing of the window can be seen (for measuring what pacing saves).
void runMainLoop(bool software, bool paced);
