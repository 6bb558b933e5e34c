// The stored entry's copy, in pieces: read a piece into a buffer, run the
// checksum over it, hand it to its writer. For a small entry, while
// verifying, or with one thread allowed, that is one buffer and the walking
// thread itself. A large entry has a few buffers in flight and a thread per
// piece that first waits for the thread of the piece before it and then
// writes its piece, so the reading and checking of the next pieces overlap
// the writing, and the pieces reach the file in order. (The writing, the
// larger half of the work, stays one stream of writes into the file; the
// few buffers in flight keep a thread that starts late from holding up the
// walk.) The checksum is taken over the very buffer that is handed to the
// writer, and the buffer is not touched again before that writer is done,
// so what is written is what was checked.
#include <atomic>

#include "archive/archive.h"
#include "archive/runtime_error.h"
#include "archive/worker_threads.h"
#include "platform/os2.h"

namespace {

unsigned Chunk(uint32_t remaining, unsigned piece) { return remaining < piece ? remaining : piece; }

constexpr uintptr_t kPage = 4096;

// Where a copy buffer starts within a block of one piece and kPage bytes.
// The kernel copies file pages to and from it, and on some processors such
// a copy runs several times slower when its destination lies a few bytes
// above its source within a page. The output file is written from page
// offsets of 0, so the buffer starts on a page boundary, or half a page in
// when the entry's data start less than 64 bytes below a page boundary of
// the archive.
uint8_t* PlaceInPage(uint8_t* block, int64_t dataPosition) {
  uintptr_t below = (kPage - static_cast<uintptr_t>(dataPosition) % kPage) % kPage;
  uintptr_t offset = below != 0 && below < 64 ? kPage / 2 : 0;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return block + ((offset - address) & (kPage - 1));
}

// What the writes of one entry share. With threads, each piece has a thread
// of its own that first waits for the thread of the piece before it, so the
// pieces reach the output in order while the walking thread reads ahead.
struct WriteChain {
  int fd = -1;  // -1 while verifying: nothing is written
  // Pieces whose turn at the output is over: each thread's own count of
  // its place, should the platform have nothing to wait for threads with.
  std::atomic<uint32_t> done{0};
  // Set once a write has failed or the copy ends early: the pieces still
  // waiting then write nothing.
  std::atomic<bool> stop{false};
};

// One piece in a writer's hands; every field is set before the piece is
// handed over. The writer leaves the cause of a failed write in `code`,
// read on its own thread: the platform keeps the last error per thread.
struct PieceWrite {
  WriteChain* chain;
  uint32_t index;  // the piece's place in the entry
  // The thread of the piece before while it may still run, else 0 (no
  // thread has that number).
  TID previous;
  const uint8_t* data;
  unsigned size;
  uint32_t checksum;  // the entry's register behind this piece
  ResultCode code;  // NO_ERROR also for a piece left unwritten after a failure
  TID tid;          // its thread, or 0 when written on the walking thread
};

void WritePiece(uintptr_t param) {
  PieceWrite* w = reinterpret_cast<PieceWrite*>(param);
  WriteChain* chain = w->chain;
  if (w->previous != 0) workers::Wait(w->previous);
  while (chain->done.load(std::memory_order_acquire) != w->index) {
  }
  ResultCode code = NO_ERROR;
  if (!chain->stop.load(std::memory_order_acquire) && chain->fd != -1 &&
      rtl::write(chain->fd, w->data, w->size) != static_cast<int>(w->size)) {
    code = RuntimeErrorCode();
    chain->stop.store(true, std::memory_order_release);
  }
  w->code = code;
  // The piece is the walking thread's again from here on.
  chain->done.store(w->index + 1, std::memory_order_release);
}

}  // namespace

EntryResult QVArchive::extractStored(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  // Any count but one allows the writer threads: two are enough, and they
  // cost nothing worth asking the processor count for.
  bool threads = entry_.writing && remaining >= STORED_OVERLAP_FROM && decoderThreads_ != 1;
  unsigned piece = threads ? STORED_OVERLAP_PIECE_SIZE : Chunk(remaining, STORED_PIECE_SIZE);
  unsigned depth = threads ? STORED_OVERLAP_DEPTH : 1;
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(static_cast<size_t>(depth) * piece + kPage));
  if (block == nullptr) return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  uint8_t* buffers = PlaceInPage(block, entry_.dataPosition);

  WriteChain chain;
  chain.fd = entry_.writing ? outputHandle_ : -1;
  PieceWrite pieces[STORED_OVERLAP_DEPTH];
  uint32_t started = 0;   // pieces handed to the writers
  uint32_t finished = 0;  // of those, the ones joined again, in order
  uint32_t handed = entry_.size;  // the bytes of all pieces handed over, at most the limit
  uint32_t checksum = entry_.checksum;  // the register behind the last piece read
  EntryFailure reason = EntryFailure::NONE;
  ResultCode code = NO_ERROR;
  for (;;) {
    bool more = remaining != 0 && reason == EntryFailure::NONE &&
                !chain.stop.load(std::memory_order_acquire);
    // A failure here leaves the pieces still waiting nothing to write.
    if (reason != EntryFailure::NONE) chain.stop.store(true, std::memory_order_release);
    if (started != finished && (!more || started - finished == depth)) {
      PieceWrite& w = pieces[finished++ % depth];
      if (w.tid != 0) workers::Wait(w.tid);
      // Should the platform have nothing to wait with, the count still
      // tells when the writer is done with the piece.
      while (chain.done.load(std::memory_order_acquire) < finished) {
      }
      // A failed write lies before any piece read after it. A piece counts
      // towards the entry once it is written; pieces are left unwritten
      // only after a failure, and from a failure on none counts.
      if (w.code != NO_ERROR && reason != EntryFailure::WRITE_FAILED) {
        reason = EntryFailure::WRITE_FAILED;
        code = w.code;
      }
      if (reason == EntryFailure::NONE) {
        entry_.size += w.size;
        entry_.checksum = w.checksum;
      }
      continue;
    }
    if (!more) break;

    unsigned n = Chunk(remaining, piece);
    unsigned slot = started % depth;
    uint8_t* buffer = buffers + static_cast<size_t>(slot) * piece;
    // Asked between two pieces, so a walk that is stopped ends within one.
    if (observer_ != nullptr && !observer_->continueWalk()) {
      reason = EntryFailure::INTERRUPTED;
      code = ERROR_INTERRUPT;
      continue;
    }
    if (n > entry_.limit - handed) {
      reason = EntryFailure::SIZE_MISMATCH;
      code = ARCERR_INVALID_DATA;
      continue;
    }
    int got = readInput(buffer, n);
    if (got != static_cast<int>(n)) {
      // -1 is the platform's failure; fewer bytes than the entry holds
      // mean that the archive ends inside its data.
      reason = EntryFailure::READ_FAILED;
      code = got == -1 ? RuntimeErrorCode() : ARCERR_READ;
      continue;
    }
    // The register runs over the buffer the writer gets, and nothing
    // touches the buffer again before the writer has been joined.
    checksum = CrcUpdateSliced(crcSlices_, checksum, buffer, n);

    PieceWrite& w = pieces[slot];
    w.chain = &chain;
    w.previous = started != finished ? pieces[(slot + depth - 1) % depth].tid : 0;
    w.index = started++;
    w.data = buffer;
    w.size = n;
    w.checksum = checksum;
    handed += n;
    remaining -= n;
    // Without a thread the piece is written here, after the one before it.
    if (!threads || !workers::Start(&w.tid, WritePiece, reinterpret_cast<uintptr_t>(&w))) {
      w.tid = 0;
      WritePiece(reinterpret_cast<uintptr_t>(&w));
    }
  }
  rtl::free(block);
  return reason == EntryFailure::NONE ? EntryResult::Extracted() : EntryResult::Failed(reason, code);
}
