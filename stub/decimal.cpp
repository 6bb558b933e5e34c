// Decimal text of unsigned numbers (see decimal.h).
#include "stub/decimal.h"

char* FormatDecimal(uint32_t value, char* out) {
  char digits[DECIMAL_TEXT_SIZE];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\0';
  return out;
}
