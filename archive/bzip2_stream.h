// The one-threaded bzip2 loop of an entry, apart from where its bytes come
// from and go to: the archive and the output file (entry_data.cpp), or
// memory, when an entry is decoded ahead of the walk (decode_ahead.cpp).
// Both give the same steps, so an entry ends the same way whichever ran it.
#pragma once

#include "archive/archive.h"

class StreamPort {
 public:
  // As rtl::read: the bytes read, 0 at the end, -1 on failure.
  virtual int read(void* buf, unsigned size) = 0;
  // Takes one step's output; anything but extracted ends the entry.
  virtual EntryResult write(const void* data, unsigned size) = 0;

 protected:
  ~StreamPort() = default;
};

// Decodes one stream of `compressedSize` bytes through libbz2 in steps of
// EXTRACT_BUFFER_SIZE, with `in` and `out` of that size.
EntryResult DecodeStream(uint32_t compressedSize, char* in, char* out, StreamPort& port);
