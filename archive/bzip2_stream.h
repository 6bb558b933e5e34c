// The one-threaded bzip2 loop of an entry, apart from where its bytes come
// from and go to: the archive and the output file (entry_data.cpp), or
// memory, when an entry is decoded ahead of the walk (decode_ahead.cpp).
// Both give the same steps, so an entry ends the same way whichever ran it.
// A port has
//   int read(void* buf, unsigned size);   as rtl::read: bytes, 0 at the end, -1
//   EntryResult write(const void* data, unsigned size);   one step's output;
//                                          anything but extracted ends the entry
#pragma once

#include "archive/archive.h"
#include "archive/bzip2_block_decoder.h"

// The decoder's error as the entry's result: out of memory is the
// platform's lack, anything else damaged data.
EntryResult DecodeFailure(int bzip2Code);
// A read that gave `got` (-1: the platform's failure) as the entry's result.
EntryResult ReadFailure(int got);

// Decodes one stream of `remaining` bytes in steps of EXTRACT_BUFFER_SIZE,
// with `in` and `out` of that size. The decoder pulls the bytes a chunk at
// a time; a failed read ends its input and is the entry's failure. A
// stream cut short, or bytes behind its end, leave the entry to be judged
// by its size and checksum.
template <class Port>
EntryResult DecodeStream(uint32_t remaining, char* in, char* out, Port& port) {
  struct Source {
    Port* port;
    uint8_t* buffer;
    uint32_t remaining;
    int got;
    static bool More(void* context, const uint8_t** next, const uint8_t** end) {
      Source* s = static_cast<Source*>(context);
      if (s->remaining == 0 || s->got == -1) return false;
      unsigned n = s->remaining < EXTRACT_BUFFER_SIZE ? s->remaining : EXTRACT_BUFFER_SIZE;
      s->got = s->port->read(s->buffer, n);
      s->remaining -= n;
      if (s->got <= 0) return false;
      *next = s->buffer;
      *end = s->buffer + s->got;
      return true;
    }
  };
  Source source = {&port, reinterpret_cast<uint8_t*>(in), remaining, 0};
  bz2dec::StreamDecoder decoder;
  decoder.start({source.buffer, source.buffer, Source::More, &source});
  EntryResult result = EntryResult::Extracted();
  for (;;) {
    size_t produced = 0;
    int r = decoder.decode(reinterpret_cast<uint8_t*>(out), EXTRACT_BUFFER_SIZE, &produced);
    if (source.got == -1) return ReadFailure(-1);
    if (r < 0) return DecodeFailure(r);
    if (produced > 0) result = port.write(out, static_cast<unsigned>(produced));
    if (result.reason != EntryFailure::NONE || r != bz2dec::MORE_OUTPUT) return result;
  }
}
