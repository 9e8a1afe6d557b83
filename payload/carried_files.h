// The carried tool's files in the work folder, as an antivirus (or another program) may leave
// them: removed, emptied, blocked or held open, or a tool that cannot be started for its file.
#pragma once

#include <cstdint>

// What the window says then, with what to do: the status text, and the shorter cause line under
// a step that failed for it.
extern const char filesRefusedText[];
extern const char filesRefusedCause[];

// True when every carried tool file is still in the work folder, not emptied, and can be read.
// False without a work folder.
bool carriedToolFilesIntact();

// Whether a run with this result failed for the tool's files: it ended at once because a library
// was refused, or it did not run while a carried file is gone, emptied or unreadable.
bool runRefusedByToolFiles(int32_t result);
