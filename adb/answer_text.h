// Reading the tool's answers: lines as either system ends them, and the numbers in them.
#pragma once

#include <cstddef>
#include <cstdint>

// A line ends at a line feed or a carriage return (Windows' adb writes both).
inline bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// The next line of the text from `*at`, passing over line ends: its start and length, and `*at`
// just after it; false at the end.
bool nextLine(const char **at, const char **line, size_t *length);

// The value of a hexadecimal digit; -1 for any other character.
int hexDigitValue(char c);

// The span holds only decimal digits (one to nineteen) and their value.
bool decimalValue(const char *start, size_t length, uint64_t *value);
