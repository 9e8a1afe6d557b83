// Whether the cabinet already holds a carried package byte for byte, so that a repeat install, or a
// retry after a pulled cable, does not send and install it again.
#pragma once

#include <cstdint>

#include "cabinet/sha1.h"

// What the cabinet holds of one of the carried packages, as far as its answers tell.
struct HeldPackage {
    bool certain;           // the package manager named one file, and its hash and size came
    bool same;              // that file is the carried package byte for byte: not installed again
    uint64_t bytes;         // the carried package's size
    uint64_t replacedBytes; // an installed update (under /data) that an install replaces, once it
                            // is in place; the cabinet's own copy stays
};

// Asks the cabinet (pinned to `serial`) where `package` lives and for that file's SHA-1 and size,
// against the carried resource `resourceId`. Any answer that is not certain (no sha1sum, an
// error, a second file, a run past its limit) leaves `same` false, and the package is installed as
// usual. A package the cabinet does not have at all is certain, with nothing to replace.
void askHeldPackage(const char *serial, const char *package, uint16_t resourceId,
                    HeldPackage *held);

// The parts of the answers that decide it: the one path "pm path" names (false when it names
// none, or more than one, or one the cabinet's shell could not be given safely), what
// "sha1sum PATH && stat -c %s PATH" answered (false unless it is exactly a hash line and a size
// line), and whether that was `hash` and `size`.
bool singlePackagePath(int32_t result, const char *answer, char *path, uint32_t size);
bool hashAndSizeFromAnswer(int32_t result, const char *answer, const char *path,
                           char hash[sha1TextSize], uint64_t *size);
bool answersHashAndSize(int32_t result, const char *answer, const char *path, const char *hash,
                        uint64_t size);
