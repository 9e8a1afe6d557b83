// Whether the cabinet already holds a carried package byte for byte, so that a repeat install, or a
// retry after a pulled cable, does not send and install it again.
#pragma once

#include <cstdint>

// Asks the cabinet (pinned to `serial`) where `package` lives and for that file's SHA-1 and size.
// True only when the package manager names exactly one file for it and both match the carried
// resource `resourceId`; any answer that is not certain (no sha1sum, an error, a second file, a
// run past its limit) is false, and the package is installed as usual.
bool cabinetHoldsPackage(const char *serial, const char *package, uint16_t resourceId);

// The parts of the answers that decide it: the one path "pm path" names (false when it names
// none, or more than one, or one the cabinet's shell could not be given safely), and whether
// "sha1sum PATH && stat -c %s PATH" answered with `hash` and `size`.
bool singlePackagePath(int32_t result, const char *answer, char *path, uint32_t size);
bool answersHashAndSize(int32_t result, const char *answer, const char *path, const char *hash,
                        uint64_t size);
