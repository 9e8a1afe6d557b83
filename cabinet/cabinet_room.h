// Room on the cabinet for the discs, weighed before anything on it changes.
#pragma once

#include <cstdint>

struct DiscsPlan;

// The free bytes that "df" names for the file system on its one line below the heading
// (toybox: "Filesystem 1K-blocks Used Available Use% Mounted on", units of 1024 bytes); false
// when the answer does not have that shape.
bool freeBytesFromDf(int32_t result, const char *answer, uint64_t *bytes);

// True when what the discs' copy will send fits the room the cabinet reports on /sdcard, or when
// that room cannot be read; otherwise the operation fails, saying how much is to copy and how
// much is free. A copy that fits is never refused: files the cabinet holds already count as
// nothing, and only what is certain to travel is weighed.
bool discsFitTheCabinet(const char *serial, const DiscsPlan *plans);
