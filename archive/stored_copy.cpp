// The stored entry's copy, in pieces: read a piece into a buffer, run the
// checksum over it, hand it to the writer. For a small entry, while
// verifying, or with one thread allowed, that is one buffer and the walking
// thread itself writes. A large entry has a few buffers in flight and a
// writer thread that writes the pieces in order while the walking thread
// reads and checks the next ones, so the copy takes about as long as its
// writing. The checksum is taken over the very buffer that is handed to
// the writer, and the buffer is not touched again before the writer has
// counted it written, so what is written is what was checked.
#include <atomic>

#include "archive/archive.h"
#include "archive/runtime_error.h"
#include "archive/worker_threads.h"
#include "platform/os2.h"

namespace {

unsigned Chunk(uint32_t remaining, unsigned piece) { return remaining < piece ? remaining : piece; }

constexpr uintptr_t PAGE = 4096;
// A wait for the other thread yields the processor between two looks at
// its count (a busy wait costs the other thread its core on a loaded
// machine); a writer that found no piece ready looks this often before it
// ends.
constexpr int WRITER_NAPS = 1000;

// Where a copy buffer starts within a block of one piece and PAGE bytes.
// The kernel copies file pages to and from it, and on some processors such
// a copy runs several times slower when its destination lies a few bytes
// above its source within a page. The output file is written from page
// offsets of 0, so the buffer starts on a page boundary, or half a page in
// when the entry's data start less than 64 bytes below a page boundary of
// the archive.
uint8_t* PlaceInPage(uint8_t* block, int64_t dataPosition) {
  uintptr_t below = (PAGE - static_cast<uintptr_t>(dataPosition) % PAGE) % PAGE;
  uintptr_t offset = below != 0 && below < 64 ? PAGE / 2 : 0;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return block + ((offset - address) & (PAGE - 1));
}

// The pieces handed to the writer. The walking thread reads a piece into
// the next free buffer, runs the checksum over it and hands it over by
// counting it ready; the writer writes the pieces in order and counts them
// written. A writer thread runs while pieces are ready and ends when it
// has found none for a while (it yields meanwhile): the walking thread
// starts the next one when it hands over a piece and no writer owns the
// queue. The walking thread waits for a free buffer by yielding too, so
// that reading and writing go on side by side, with a thread for the
// entry rather than one per piece.
struct WriteQueue {
  int fd = -1;  // -1 while verifying: nothing is written
  uint8_t* buffers = nullptr;
  unsigned piece = 0;  // bytes per buffer
  unsigned depth = 1;  // buffers
  unsigned sizes[STORED_OVERLAP_DEPTH] = {};  // of the piece in each buffer
  std::atomic<uint32_t> ready{0};    // pieces handed over
  std::atomic<uint32_t> written{0};  // of those, the ones whose write is over
  std::atomic<bool> running{false};  // a writer owns the queue
  // Writers started and not yet done with the queue: each one's last step,
  // should the platform have nothing to wait for threads with.
  std::atomic<unsigned> writers{0};
  // Set once a write has failed or the copy ends early: the writer then
  // writes nothing more but still counts the pieces.
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> failedAt{UINT32_MAX};  // the piece whose write failed
  std::atomic<bool> done{false};  // no piece will come any more
  bool threaded = false;  // writers run on threads of their own
  // Its cause, read on the writer's own thread: the platform keeps the last
  // error per thread.
  ResultCode code = NO_ERROR;
};

void RunWriter(uintptr_t param) {
  WriteQueue* q = reinterpret_cast<WriteQueue*>(param);
  for (;;) {
    uint32_t i = q->written.load(std::memory_order_relaxed);  // only the owner changes it
    while (i != q->ready.load(std::memory_order_acquire)) {
      unsigned slot = i % q->depth;
      if (!q->stop.load(std::memory_order_acquire) && q->fd != -1 &&
          rtl::write(q->fd, q->buffers + static_cast<size_t>(slot) * q->piece, q->sizes[slot]) !=
              static_cast<int>(q->sizes[slot])) {
        q->code = RuntimeErrorCode();
        q->failedAt.store(i, std::memory_order_release);
        q->stop.store(true, std::memory_order_release);
      }
      q->written.store(++i, std::memory_order_release);
    }
    // The walking thread reads the next piece meanwhile: a short wait for
    // it spares a thread's start per piece.
    for (int naps = 0; q->threaded && naps < WRITER_NAPS && q->ready.load(std::memory_order_acquire) == i &&
                       !q->done.load(std::memory_order_acquire);
         ++naps)
      DosSleep(0);
    if (q->ready.load(std::memory_order_acquire) != i) continue;
    // Gives the queue up, unless a piece came meanwhile and the walking
    // thread has not started another writer for it.
    q->running.store(false);
    bool idle = false;
    if (q->ready.load() == i || !q->running.compare_exchange_strong(idle, true)) break;
  }
  q->writers.fetch_sub(1, std::memory_order_release);
}

}  // namespace

EntryResult QVArchive::extractStored(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  // Any count but one allows the writer threads: two are enough, and they
  // cost nothing worth asking the processor count for.
#ifdef ZP_LEAN_READER
  constexpr bool threads = false;  // the stub's runtime files are below the size anyway
#else
  bool threads = entry_.writing && remaining >= STORED_OVERLAP_FROM && decoderThreads_ != 1;
#endif
  WriteQueue q;
  q.piece = threads ? STORED_OVERLAP_PIECE_SIZE : Chunk(remaining, STORED_PIECE_SIZE);
  q.depth = threads ? STORED_OVERLAP_DEPTH : 1;
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(static_cast<size_t>(q.depth) * q.piece + PAGE));
  if (block == nullptr) return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  q.buffers = PlaceInPage(block, entry_.dataPosition);
  q.fd = entry_.writing ? outputHandle_ : -1;
  q.threaded = threads;

  TID writer = 0;  // the last writer thread started, 0 for none
  uint32_t checksums[STORED_OVERLAP_DEPTH];  // the entry's register behind each buffer's piece
  uint32_t started = 0;    // pieces handed over
  uint32_t committed = 0;  // of those, the ones counted towards the entry
  uint32_t handed = entry_.size;  // the bytes of all pieces handed over, at most the limit
  uint32_t checksum = entry_.checksum;  // the register behind the last piece read
  EntryFailure reason = EntryFailure::NONE;
  ResultCode code = NO_ERROR;
  for (;;) {
    bool more = remaining != 0 && reason == EntryFailure::NONE && !q.stop.load(std::memory_order_acquire);
    // A failure here leaves the pieces still waiting nothing to write.
    if (reason != EntryFailure::NONE) q.stop.store(true, std::memory_order_release);
    // Waits for the next buffer to be free, or at the end for every write:
    // a writer with work to do ends once it has written all pieces handed
    // over. Should the platform have nothing to wait with, the count still
    // tells.
    uint32_t wanted = more ? (started >= q.depth ? started - q.depth + 1 : 0) : started;
    if (!more) q.done.store(true, std::memory_order_release);
    // A free buffer is waited for by yielding: the writer ends only once it
    // has written every piece, and waiting for its end would stop the
    // reading until then. The end is waited for at the end.
    while (q.written.load(std::memory_order_acquire) < wanted) {
      if (writer == 0) continue;
      if (more) DosSleep(0);
      else workers::Wait(writer);
    }
    // Written pieces count towards the entry, up to a failed write's.
    uint32_t counted = q.written.load(std::memory_order_acquire);
    uint32_t failedAt = q.failedAt.load(std::memory_order_acquire);
    for (; committed < counted && committed < failedAt && reason == EntryFailure::NONE; ++committed) {
      entry_.size += q.sizes[committed % q.depth];
      entry_.checksum = checksums[committed % q.depth];
    }
    if (!more) break;

    unsigned n = Chunk(remaining, q.piece);
    unsigned slot = started % q.depth;
    uint8_t* buffer = q.buffers + static_cast<size_t>(slot) * q.piece;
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
    // touches the buffer again before the writer has counted it written.
    checksum = CrcUpdateSliced(crcSlices_, checksum, buffer, n);
    checksums[slot] = checksum;
    q.sizes[slot] = n;
    q.ready.store(++started);
    handed += n;
    remaining -= n;
    bool idle = false;
    if (q.running.compare_exchange_strong(idle, true)) {
      // The writer before has given the queue up and is ending.
      if (writer != 0) workers::Wait(writer);
      // Without a thread the piece is written here.
      q.writers.fetch_add(1, std::memory_order_relaxed);
      if (!threads || !workers::Start(&writer, RunWriter, reinterpret_cast<uintptr_t>(&q))) {
        writer = 0;
        RunWriter(reinterpret_cast<uintptr_t>(&q));
      }
    }
  }
  // Every writer is done with the queue: the last one found no piece ready.
  if (writer != 0) workers::Wait(writer);
  while (q.writers.load(std::memory_order_acquire) != 0) {
  }
  rtl::free(block);
  // A failed write lies before any piece this thread failed on.
  if (q.failedAt.load(std::memory_order_acquire) != UINT32_MAX)
    return EntryResult::Failed(EntryFailure::WRITE_FAILED, q.code);
  return reason == EntryFailure::NONE ? EntryResult::Extracted() : EntryResult::Failed(reason, code);
}
