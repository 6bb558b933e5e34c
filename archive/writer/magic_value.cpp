// The archive magic as plain bytes, for the writer and tests only: never
// part of the reader's library (see records.h).
#include "archive/records.h"

const uint8_t ARCHIVE_MAGIC[4] = {0x77, 0x04, 0x02, 0xBE};
