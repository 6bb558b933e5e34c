// The one-threaded bzip2 loop of an entry, apart from where its bytes come
// from and go to: the archive and the output file (entry_data.cpp), or
// memory, when an entry is decoded ahead of the walk (decode_ahead.cpp).
// Both give the same steps, so an entry ends the same way whichever ran it.
// A port has
//   int read(void* buf, unsigned size);   as rtl::read: bytes, 0 at the end, -1
//   EntryResult write(const void* data, unsigned size);   one step's output;
//                                          anything but extracted ends the entry
#pragma once

#include <bzlib.h>

#include <cstring>

#include "archive/archive.h"

// libbz2's error as the entry's result: out of memory is the platform's
// lack, anything else damaged data.
EntryResult DecodeFailure(int bzip2Code);
// A read that gave `got` (-1: the platform's failure) as the entry's result.
EntryResult ReadFailure(int got);

// Decodes one stream of `remaining` bytes through libbz2 in steps of
// EXTRACT_BUFFER_SIZE, with `in` and `out` of that size.
template <class Port>
EntryResult DecodeStream(uint32_t remaining, char* in, char* out, Port& port) {
  bz_stream s;
  std::memset(&s, 0, sizeof s);  // bzalloc, bzfree, opaque: the library's default allocator
  s.next_in = in;
  EntryResult result = EntryResult::Extracted();

  unsigned n = remaining < EXTRACT_BUFFER_SIZE ? remaining : EXTRACT_BUFFER_SIZE;
  int got = port.read(in, n);
  remaining -= n;
  bool started = false;
  if (got == -1) {
    result = ReadFailure(got);
  } else {
    s.avail_in = static_cast<unsigned>(got);
    // A failed set-up shows in the first decompression step.
    BZ2_bzDecompressInit(&s, 0, 0);
    started = true;
    s.next_out = out;
    s.avail_out = EXTRACT_BUFFER_SIZE;
  }

  int r = BZ_OK;
  while (result.reason == EntryFailure::NONE && s.avail_in != 0) {
    do {
      unsigned internalErrors = Bzip2InternalErrors();
      r = BZ2_bzDecompress(&s);
      if (r < 0 || Bzip2InternalErrors() != internalErrors) {
        result = DecodeFailure(r < 0 ? r : BZ_SEQUENCE_ERROR);
        break;
      }
      unsigned produced = EXTRACT_BUFFER_SIZE - s.avail_out;
      if (produced > 0) result = port.write(out, produced);
      s.next_out = out;
      s.avail_out = EXTRACT_BUFFER_SIZE;
      // Bytes behind the stream's end are padding: the entry is judged by
      // its size and checksum, not by what follows the stream.
    } while (result.reason == EntryFailure::NONE && r != BZ_STREAM_END && s.avail_in != 0);
    if (result.reason != EntryFailure::NONE || r == BZ_STREAM_END) break;

    s.next_in = in;
    n = remaining < EXTRACT_BUFFER_SIZE ? remaining : EXTRACT_BUFFER_SIZE;
    got = port.read(in, n);
    remaining -= n;
    if (got == -1) {
      result = ReadFailure(got);
      break;
    }
    s.avail_in = static_cast<unsigned>(got);
  }

  if (started) BZ2_bzDecompressEnd(&s);
  return result;
}
