// Keeping Windows awake while an operation runs. The request belongs to the calling thread: the
// worker that holds it releases it, and should the worker end first, Windows drops it with the
// thread.
#include <windows.h>

#include "platform/platform.h"

void holdSystemAwake() { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }

void releaseSystemAwake() { SetThreadExecutionState(ES_CONTINUOUS); }
