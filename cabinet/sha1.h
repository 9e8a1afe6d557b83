// SHA-1, to tell whether the cabinet already holds a carried package byte for byte: every Android
// the cabinet may run (7 and later) has sha1sum.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t sha1TextSize = 41; // forty hexadecimal digits and a NUL

// The digest of `size` bytes as forty lower-case hexadecimal digits, as sha1sum prints it.
void sha1Text(const void *bytes, uint64_t size, char *text);
