// Unsigned numbers as decimal text, without the C library's formatting.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for any 32-bit value and its terminator.
constexpr size_t DECIMAL_TEXT_SIZE = 11;

// Writes `value` in decimal digits (no sign, no leading zeros) into `out`,
// which has at least DECIMAL_TEXT_SIZE bytes; returns `out`.
char* FormatDecimal(uint32_t value, char* out);
