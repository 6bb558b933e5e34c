// The stored entry's copy. A small entry, or any entry while verifying or
// with one thread, goes through one buffer on the walking thread: read a
// piece, write it, run the checksum. A large one hands the writing to other
// threads: the walking thread reads a piece into one of a few buffers, runs
// the checksum over it and starts a thread that waits for the thread of the
// piece before and then writes the piece, so the reading and checking of
// the next pieces overlap the writing, and the pieces reach the file in
// order. (Writing, the larger half of the work, stays where the bytes are
// copied into the file in one stream; the few buffers in flight let a
// thread that starts late not hold up the walk.) The checksum is taken over
// the very buffer that is handed to the writer, and the buffer is not
// touched again before that writer has been joined, so what is written is
// what was checked.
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

// What the writer threads of one entry share. Each piece has a thread of
// its own that first waits for the thread of the piece before it, so the
// pieces reach the output in order while the walking thread reads ahead.
struct WriteChain {
  int fd = -1;
  // Pieces whose turn at the output is over: each thread's own count of
  // its place, should the platform have nothing to wait for threads with.
  std::atomic<uint32_t> done{0};
  // Set once a write has failed or the copy ends early: the pieces still
  // waiting then write nothing.
  std::atomic<bool> stop{false};
};

// One piece in a writer's hands. The thread leaves the cause of a failed
// write in `code`, read on its own thread: the platform keeps the last
// error per thread.
struct PieceWrite {
  WriteChain* chain = nullptr;
  uint32_t index = 0;  // the piece's place in the entry
  bool follows = false;  // the piece before is on a thread that may still run
  TID previous = 0;
  const uint8_t* data = nullptr;
  unsigned size = 0;
  uint32_t checksum = 0;  // the entry's register behind this piece
  ResultCode code = NO_ERROR;
  bool written = false;
  TID tid = 0;
  bool threaded = false;
  std::atomic<bool> finished{false};
};

void WritePiece(uintptr_t param) {
  PieceWrite* w = reinterpret_cast<PieceWrite*>(param);
  WriteChain* chain = w->chain;
  if (w->follows) workers::Wait(w->previous);
  while (chain->done.load(std::memory_order_acquire) != w->index) {
  }
  if (!chain->stop.load(std::memory_order_acquire)) {
    w->written = rtl::write(chain->fd, w->data, w->size) == static_cast<int>(w->size);
    if (!w->written) {
      w->code = RuntimeErrorCode();
      chain->stop.store(true, std::memory_order_release);
    }
  }
  chain->done.store(w->index + 1, std::memory_order_release);
  w->finished.store(true, std::memory_order_release);
}

// Returns once the piece's thread has ended; its outcome is then in it.
void FinishPiece(PieceWrite* w) {
  if (!w->threaded) return;
  workers::Wait(w->tid);
  // Should the platform have nothing to wait with, the flag still tells
  // when the thread is done with the piece.
  while (!w->finished.load(std::memory_order_acquire)) {
  }
  w->threaded = false;
}

}  // namespace

EntryResult QVArchive::extractStored(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  if (entry_.writing && remaining >= STORED_OVERLAP_FROM && decoderThreads() > 1)
    return copyStoredOverlapped(remaining);

  unsigned piece = Chunk(remaining, STORED_PIECE_SIZE);
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(piece + kPage));
  if (block == nullptr) return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  uint8_t* buffer = PlaceInPage(block, entry_.dataPosition);
  EntryResult result = EntryResult::Extracted();
  while (remaining != 0 && result.reason == EntryFailure::NONE) {
    unsigned n = Chunk(remaining, piece);
    if (static_cast<uint64_t>(entry_.size) + n > entry_.limit) {
      result = EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
      break;
    }
    int got = readInput(buffer, n);
    if (got != static_cast<int>(n)) {
      result = readFailure(got);
      break;
    }
    result = writeOutput(buffer, n);
    remaining -= n;
  }
  rtl::free(block);
  return result;
}

EntryResult QVArchive::copyStoredOverlapped(uint32_t remaining) {
  constexpr unsigned kPiece = STORED_OVERLAP_PIECE_SIZE;
  constexpr unsigned kDepth = STORED_OVERLAP_DEPTH;
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(static_cast<size_t>(kDepth) * kPiece + kPage));
  if (block == nullptr) return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  uint8_t* buffers = PlaceInPage(block, entry_.dataPosition);

  WriteChain chain;
  chain.fd = outputHandle_;
  PieceWrite pieces[kDepth];
  uint32_t started = 0;   // pieces handed to the writers
  uint32_t finished = 0;  // of those, the ones joined again, in order
  uint64_t inFlight = 0;  // their bytes not yet counted
  uint32_t checksum = entry_.checksum;  // the register behind the last piece read
  EntryResult result = EntryResult::Extracted();
  ResultCode writeFailure = NO_ERROR;

  // Joins the oldest piece; its size and checksum count towards the entry
  // only once its write has succeeded.
  auto finishOldest = [&] {
    PieceWrite& w = pieces[finished % kDepth];
    FinishPiece(&w);
    ++finished;
    inFlight -= w.size;
    if (w.code != NO_ERROR && writeFailure == NO_ERROR) writeFailure = w.code;
    if (w.written && writeFailure == NO_ERROR) {
      entry_.size += w.size;
      entry_.checksum = w.checksum;
    }
  };

  while (remaining != 0) {
    if (chain.stop.load(std::memory_order_acquire)) break;  // a write has failed
    if (started - finished == kDepth) finishOldest();
    unsigned n = Chunk(remaining, kPiece);
    // Asked between two pieces, so a walk that is stopped ends within one.
    if (observer_ != nullptr && !observer_->continueWalk()) {
      result = EntryResult::Failed(EntryFailure::INTERRUPTED, ERROR_INTERRUPT);
      break;
    }
    if (static_cast<uint64_t>(entry_.size) + inFlight + n > entry_.limit) {
      result = EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
      break;
    }
    uint8_t* buffer = buffers + static_cast<size_t>(started % kDepth) * kPiece;
    int got = readInput(buffer, n);
    if (got != static_cast<int>(n)) {
      result = readFailure(got);
      break;
    }
    // The register runs over the buffer the writer gets, and nothing
    // touches the buffer again before the writer has been joined.
    checksum = CrcUpdateSliced(crcSlices_, checksum, buffer, n);

    PieceWrite& w = pieces[started % kDepth];
    const PieceWrite* before = started != finished ? &pieces[(started - 1) % kDepth] : nullptr;
    w.chain = &chain;
    w.index = started;
    w.follows = before != nullptr && before->threaded;
    w.previous = before != nullptr ? before->tid : 0;
    w.data = buffer;
    w.size = n;
    w.checksum = checksum;
    w.code = NO_ERROR;
    w.written = false;
    w.finished.store(false, std::memory_order_relaxed);
    ++started;
    inFlight += n;
    remaining -= n;
    w.threaded = workers::Start(&w.tid, WritePiece, reinterpret_cast<uintptr_t>(&w));
    if (!w.threaded) {
      // No thread: the pieces before it end first, then it is written here.
      while (finished + 1 != started) finishOldest();
      w.follows = false;
      WritePiece(reinterpret_cast<uintptr_t>(&w));
    }
  }
  // A failure here leaves the pieces still waiting nothing to write.
  if (result.reason != EntryFailure::NONE) chain.stop.store(true, std::memory_order_release);
  while (finished != started) finishOldest();
  rtl::free(block);
  // A failed write lies before any piece this thread failed on.
  if (writeFailure != NO_ERROR) return EntryResult::Failed(EntryFailure::WRITE_FAILED, writeFailure);
  return result;
}
