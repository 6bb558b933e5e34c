// The parallel decoder of one bzip2 entry. A bzip2 stream is a run of
// independently coded blocks, each beginning with a 48-bit magic at some bit
// offset; this thread reads the entry, finds the magics and hands every
// block to a worker thread as a small stream of its own (the block's bits,
// realigned, behind "BZh" and the stream's digit, closed by the end marker
// with the block's CRC as the combined CRC), so that the stream decoder
// decodes it and checks its CRC. Blocks are written in order, and the
// stream's own combined CRC is checked at its end.
//
// A magic can also occur inside a block's data. Such a false boundary shows
// when the block before it fails to decode: it is then decoded again as one
// with the block behind the false boundary. Whatever this path cannot settle
// on its own (a damaged or truncated stream, a wrong combined CRC, a block
// longer than any encoder writes, a lack of memory, an output beyond the
// entry's size) makes it start the entry over with the one-threaded
// decoder, which then gives its usual outcome: the parallel path changes how
// fast an entry decodes, never how it ends. The bytes written before are
// not written again: the one-threaded decoder checks them and goes on
// behind them.
//
// A job is offered as soon as it is made. A thread done with its block
// takes the oldest job on offer itself, with its block memory, and decodes
// it at once; it ends only when none is on offer, or when this thread waits
// for the block it has just finished (a thread's end is the one wake-up the
// platform gives, so it then hands its next job to a new thread before it
// ends). This thread starts a thread for a job on offer only while some
// block memory is free, that is while fewer than `threads` decode.
//
// Memory stays bounded: the window of compressed data holds at most one
// block and a read, at most two jobs per thread are in flight (the oldest
// is written as soon as it is done), at most one decoding per thread (each
// holds one of the `threads` block memories), and a job's output
// buffer is capped: a block whose run-length stage expands it beyond that
// is finished here, streamed out piece by piece, when its turn to be
// written comes. Jobs, their buffers and the decoders' block memory are
// reused from block to block.
//
// `threads` counts the decoding threads only. This thread, which reads,
// scans and writes, comes on top, as a peer's reader and writer threads
// come on top of its decoding workers: it is busy for a few percent of the
// time only, and making it one of the decoders would leave its reads and
// writes waiting behind a whole block.
#include <atomic>
#include <cstring>
#include <new>

#include "archive/archive.h"
#include "archive/bzip2_bits.h"
#include "archive/bzip2_block_decoder.h"
#include "archive/runtime_error.h"
#include "archive/worker_threads.h"
#include "platform/os2.h"

namespace {

constexpr unsigned READ_CHUNK = 128 * 1024;
constexpr uint32_t OUTPUT_CAP = 2 * 1024 * 1024;
// The window's bytes before the block being scanned are dropped once it
// holds this much, so that only about a block and a read of it is ever
// touched (the room for the longest block is rarely used).
constexpr uint64_t COMPACT_FROM = 512 * 1024;
constexpr int MOST_THREADS = 64;
constexpr uint64_t SHORTEST_BLOCK_BITS = 48 + 32;  // its magic and CRC

// Where a job's decoding stands. OFFERED: waiting for a thread, without
// block memory. TAKEN: a thread decodes it. AWAITED: the same, and the
// walking thread waits for that thread's end. RETURNED: taken with block
// memory by a thread that had to end, to be started again. DONE: decoded
// (or, IDLE, decoded by the walking thread itself, or never offered).
enum JobState : int { IDLE, OFFERED, TAKEN, AWAITED, RETURNED, DONE };

// The most bits a block of this digit may take and still be decoded here:
// every symbol at the longest code (20 bits) plus room for the tables. Real
// encoders stay well below; a longer block goes to the one-threaded path.
uint64_t LongestBlockBits(int level) {
  return (static_cast<uint64_t>(level) * 100000 + 1) * 20 + 64 * 1024 * 8;
}

// How many jobs may be in flight: two per thread, so that a thread done
// with a block behind a slower one starts the next; with three threads one
// job more than threads is enough for that. With two, the process's own few
// megabytes leave no room for a spare job within the memory a thread may
// take (about 8 MB), so there are two, at some 7% of the speed.
int JobsInFlight(int threads) {
  int most = threads < 3 ? threads : threads < 4 ? threads + 1 : threads * 2;
  return most > MOST_THREADS ? MOST_THREADS : most;
}

struct BlockJob {
  uint8_t* input = nullptr;  // the small stream handed to the decoder
  uint32_t inputBytes = 0;
  uint32_t inputRoom = 0;    // bytes of input, 8 spare bytes behind
  uint64_t blockBits = 0;    // the block's own bits, behind the header
  uint32_t blockCrc = 0;
  uint8_t* output = nullptr;  // OUTPUT_CAP bytes, lent by the window
  uint32_t produced = 0;
  bz2dec::StreamDecoder decoder;
  void* memory = nullptr;  // the decoder's, lent by the window
  size_t memorySize = 0;
  bool open = false;
  int result = bz2dec::MORE_OUTPUT;
  void* owner = nullptr;  // the window, for the thread that decodes it
  std::atomic<int> state{IDLE};
};

// Buffers of one size, made when first needed and handed out again and
// again, so that their pages are faulted in once, and threads that come and
// go leave no freed blocks behind in the allocator's per-thread pools.
class Shelf {
 public:
  Shelf() = default;
  Shelf(const Shelf&) = delete;
  Shelf& operator=(const Shelf&) = delete;
  ~Shelf() {
    while (idle_ > 0) rtl::free(items_[--idle_]);
  }
  void setSize(size_t size) { size_ = size; }
  // Whether take() would not need to make one of more than `most`.
  bool ready(int most) const { return idle_ > 0 || made_ < most; }
  // Null when none can be made.
  void* take() {
    if (idle_ > 0) return items_[--idle_];
    void* item = made_ < MOST_ITEMS ? rtl::malloc(size_) : nullptr;
    if (item != nullptr) ++made_;
    return item;
  }
  void put(void* item) { items_[idle_++] = item; }

 private:
  static constexpr int MOST_ITEMS = 2 * MOST_THREADS + 2;
  void* items_[MOST_ITEMS] = {};
  int idle_ = 0;
  int made_ = 0;
  size_t size_ = 0;
};

bool Complete(const BlockJob& job) { return job.result == bz2dec::STREAM_END; }
bool Paused(const BlockJob& job) { return job.result == bz2dec::MORE_OUTPUT && job.open; }
// Whether the job's decoding is over: its results, and its block memory
// unless it was handed on, are this thread's again.
bool Over(const BlockJob& job) {
  int state = job.state.load(std::memory_order_acquire);
  return state == IDLE || state == DONE;
}

void EndStream(BlockJob* job) {
  job->decoder.release();
  job->open = false;
}

// Fills the output buffer as far as the stream goes.
void DecodeSome(BlockJob* job) {
  size_t produced = 0;
  job->result = job->decoder.decode(job->output, OUTPUT_CAP, &produced);
  job->produced = static_cast<uint32_t>(produced);
  // Only a paused stream keeps its state (several megabytes) alive.
  if (!Paused(*job)) EndStream(job);
}

void StartDecoding(BlockJob* job) {
  job->decoder.start({job->input, job->input + job->inputBytes, nullptr, nullptr}, job->memory,
                     job->memorySize);
  job->open = true;
  DecodeSome(job);
}

}  // namespace

// The state of one parallel decode, on the walking thread.
class QVArchive::Bzip2Window {
 public:
  Bzip2Window(QVArchive& archive, int threads)
      : a_(archive), threads_(threads), most_(JobsInFlight(threads)) {}
  ~Bzip2Window() {
    // Jobs still on offer are not decoded; those being decoded are waited
    // for, and so is every thread, since the threads look at the window.
    while (BlockJob* job = claim()) job->state.store(IDLE, std::memory_order_relaxed);
    for (int i = 0; i < count_; ++i) wait(jobs_[i], true);
    while (count_ > 0) drop(0);
    while (alive_.load(std::memory_order_acquire) > 0)
      if (!workers::WaitForAny()) DosSleep(0);
    while (spares_ > 0) destroy(spare_[--spares_]);
    rtl::free(win_);
  }

  // 0: decoded and written; 1: failed (failure() says why); 2: start over
  // with the one-threaded decoder.
  int16_t run(uint32_t compressedSize);
  EntryResult failure() const { return failure_; }

 private:
  static constexpr int RING = MOST_THREADS;  // no fewer than jobs in flight

  static constexpr int16_t FILL_DONE = 0, FILL_FAILED = 1, FILL_START_OVER = 2;

  int16_t fill();
  int16_t dispatch(uint64_t start, uint64_t end);
  // Whether the oldest job's decoding is over.
  bool frontDone() const;
  int16_t retire();
  int16_t merge();
  void wait(BlockJob* job, bool abandon = false);
  void drop(int at);
  void offer(BlockJob* job);
  BlockJob* claim();
  void startOffered();
  bool startThread(BlockJob* job);
  static void Work(uintptr_t param);
  BlockJob* newJob(uint64_t blockBits);
  void recycle(BlockJob* job);
  static void destroy(BlockJob* job);
  void giveBack(BlockJob* job);
  bool memoryReady();
  bool lendOutput(BlockJob* job);
  void seal(BlockJob* job);
  void launch(BlockJob* job);
  EntryResult writeJob(BlockJob* job);

  QVArchive& a_;
  const int threads_;
  const int most_;
  bz2bits::MagicScanner scanner_;

  uint8_t* win_ = nullptr;  // compressed bytes from byte base_ of the entry
  uint64_t capacity_ = 0;   // usable bytes of win_ (8 spare bytes behind)
  uint64_t base_ = 0;
  uint64_t length_ = 0;
  uint32_t remaining_ = 0;  // entry bytes not read yet
  bool inputDone_ = false;
  int level_ = 9;
  EntryResult failure_ = EntryResult::Extracted();

  BlockJob* jobs_[MOST_THREADS] = {};
  int count_ = 0;
  uint32_t combined_ = 0;
  bool short_ = false;  // block memory could not be made

  // Jobs on offer, oldest at head_; this thread adds at tail_. A slot is
  // not used again before its job is retired, as RING >= jobs in flight.
  std::atomic<BlockJob*> ring_[RING] = {};
  std::atomic<uint64_t> head_{0};
  std::atomic<uint64_t> tail_{0};
  std::atomic<int> alive_{0};  // decoding threads started and not ended

  // Jobs written out, kept with their input buffers for the blocks to come.
  BlockJob* spare_[MOST_THREADS + 2] = {};
  int spares_ = 0;
  // A job is lent an output buffer when it starts, until it is written, and
  // the decoder's block memory (at most one per thread) for its decoding.
  Shelf outputs_;
  Shelf memories_;
  size_t memorySize_ = 0;
};

int16_t QVArchive::Bzip2Window::fill() {
  if (inputDone_) return FILL_DONE;
  uint64_t room = capacity_ - length_;
  unsigned n = remaining_ < READ_CHUNK ? remaining_ : READ_CHUNK;
  if (n > room) n = static_cast<unsigned>(room);
  int got = n == 0 ? 0 : a_.readInput(win_ + length_, n);
  if (got == -1) {
    failure_ = a_.readFailure(got);
    return FILL_FAILED;
  }
  remaining_ -= n;
  length_ += static_cast<unsigned>(got);
  // A short read is the archive's end, as for the one-threaded path.
  if (remaining_ == 0 || static_cast<unsigned>(got) < n) inputDone_ = true;
  std::memset(win_ + length_, 0, 8);  // the scan may look at these
  return FILL_DONE;
}

void QVArchive::Bzip2Window::offer(BlockJob* job) {
  job->state.store(OFFERED, std::memory_order_relaxed);
  uint64_t tail = tail_.load(std::memory_order_relaxed);
  ring_[tail % RING].store(job, std::memory_order_relaxed);
  tail_.store(tail + 1, std::memory_order_release);
}

// The oldest job on offer, now the caller's; null when none is.
BlockJob* QVArchive::Bzip2Window::claim() {
  uint64_t head = head_.load(std::memory_order_acquire);
  for (;;) {
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    if (head_.compare_exchange_weak(head, head + 1, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
      BlockJob* job = ring_[head % RING].load(std::memory_order_relaxed);
      job->state.store(TAKEN, std::memory_order_relaxed);
      return job;
    }
  }
}

bool QVArchive::Bzip2Window::startThread(BlockJob* job) {
  if (threads_ < 2) return false;
  alive_.fetch_add(1, std::memory_order_relaxed);
  TID tid = 0;
  if (workers::Start(&tid, Work, reinterpret_cast<uintptr_t>(job))) return true;
  alive_.fetch_sub(1, std::memory_order_relaxed);
  return false;
}

// A decoding thread: block after block while jobs are on offer.
void QVArchive::Bzip2Window::Work(uintptr_t param) {
  BlockJob* job = reinterpret_cast<BlockJob*>(param);
  Bzip2Window* window = static_cast<Bzip2Window*>(job->owner);
  while (job != nullptr) {
    StartDecoding(job);
    // A paused block keeps its memory until it is written.
    BlockJob* next = Paused(*job) ? nullptr : window->claim();
    if (next != nullptr) {
      next->memory = job->memory;
      job->memory = nullptr;
    }
    int was = job->state.exchange(DONE, std::memory_order_acq_rel);
    if (was == AWAITED && next != nullptr) {
      // The walking thread learns of this block by this thread's end.
      if (!window->startThread(next)) next->state.store(RETURNED, std::memory_order_release);
      next = nullptr;
    }
    job = next;
  }
  window->alive_.fetch_sub(1, std::memory_order_release);
}

// Starts the jobs on offer, oldest first, while block memory is free.
void QVArchive::Bzip2Window::startOffered() {
  for (int i = 0; i < count_; ++i)
    if (jobs_[i]->state.load(std::memory_order_acquire) == RETURNED) launch(jobs_[i]);
  while (head_.load(std::memory_order_acquire) != tail_.load(std::memory_order_relaxed) &&
         memoryReady()) {
    BlockJob* job = claim();
    if (job == nullptr) return;
    job->memory = memories_.take();
    if (job->memory == nullptr) {
      short_ = true;
      job->state.store(IDLE, std::memory_order_relaxed);
      return;
    }
    launch(job);
  }
}

// Returns once the job's decoding is over, starting jobs when they must
// be; or, when `abandon`, starting nothing and leaving a returned job so.
void QVArchive::Bzip2Window::wait(BlockJob* job, bool abandon) {
  for (;;) {
    if (!abandon) startOffered();
    int state = job->state.load(std::memory_order_acquire);
    if (state == IDLE || state == DONE) return;
    if (state == RETURNED && abandon) {
      job->state.store(IDLE, std::memory_order_relaxed);
      return;
    }
    if (state == TAKEN &&
        !job->state.compare_exchange_strong(state, AWAITED, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
      continue;
    // Its thread ends once it is done with it. Should the platform have
    // nothing to wait with, the state itself still says when.
    if (!workers::WaitForAny()) DosSleep(0);
  }
}

void QVArchive::Bzip2Window::drop(int at) {
  BlockJob* job = jobs_[at];
  wait(job);
  EndStream(job);
  giveBack(job);
  recycle(job);
  for (int i = at; i + 1 < count_; ++i) jobs_[i] = jobs_[i + 1];
  --count_;
}

void QVArchive::Bzip2Window::destroy(BlockJob* job) {
  rtl::free(job->input);
  job->~BlockJob();
  rtl::free(job);
}

// Keeps a job whose thread has ended for another block.
void QVArchive::Bzip2Window::recycle(BlockJob* job) {
  if (job->output != nullptr) outputs_.put(job->output);
  job->output = nullptr;
  if (spares_ == MOST_THREADS + 2) {
    destroy(job);
    return;
  }
  job->produced = 0;
  job->result = bz2dec::MORE_OUTPUT;
  job->open = false;
  job->state.store(IDLE, std::memory_order_relaxed);
  spare_[spares_++] = job;
}

// Takes back the block memory of a job whose decoding is over.
void QVArchive::Bzip2Window::giveBack(BlockJob* job) {
  if (!Over(*job) || job->memory == nullptr || Paused(*job)) return;
  memories_.put(job->memory);
  job->memory = nullptr;
}

// Whether a job can have block memory now. A paused job keeps its memory
// until it is written, so while one is, another thread may have to wait.
bool QVArchive::Bzip2Window::memoryReady() {
  for (int i = 0; i < count_; ++i) giveBack(jobs_[i]);
  return memories_.ready(threads_);
}

bool QVArchive::Bzip2Window::lendOutput(BlockJob* job) {
  job->output = static_cast<uint8_t*>(outputs_.take());
  job->memory = nullptr;
  job->memorySize = memorySize_;
  job->owner = this;
  return job->output != nullptr;
}

BlockJob* QVArchive::Bzip2Window::newJob(uint64_t blockBits) {
  BlockJob* job = spares_ > 0 ? spare_[--spares_] : nullptr;
  if (job == nullptr) {
    void* place = rtl::malloc(sizeof(BlockJob));
    if (place == nullptr) return nullptr;
    job = new (place) BlockJob;
  }
  job->blockBits = blockBits;
  job->inputBytes = static_cast<uint32_t>(
      (bz2bits::HEADER_BITS + blockBits + bz2bits::END_BITS + 7) / 8);
  if (job->inputRoom < job->inputBytes + 8) {
    // Some room to spare, so that the next blocks seldom need more.
    uint32_t room = (job->inputBytes + 8 + 0xFFFF) & ~0xFFFFu;
    rtl::free(job->input);
    job->input = static_cast<uint8_t*>(rtl::malloc(room));
    job->inputRoom = job->input == nullptr ? 0 : room;
    if (job->input == nullptr) {
      recycle(job);
      return nullptr;
    }
  }
  job->input[0] = 'B';
  job->input[1] = 'Z';
  job->input[2] = 'h';
  job->input[3] = static_cast<uint8_t>('0' + level_);
  return job;
}

// Closes the job's stream once its block's bits are in place.
void QVArchive::Bzip2Window::seal(BlockJob* job) {
  job->blockCrc = static_cast<uint32_t>(bz2bits::ReadBits(job->input, bz2bits::HEADER_BITS + 48, 32));
  uint64_t at = bz2bits::HEADER_BITS + job->blockBits;
  bz2bits::PutBits(job->input, at, bz2bits::END_MAGIC, 48);
  bz2bits::PutBits(job->input, at + 48, job->blockCrc, 32);
}

// Starts a job that has its block memory; here, when no thread starts.
void QVArchive::Bzip2Window::launch(BlockJob* job) {
  job->state.store(TAKEN, std::memory_order_relaxed);
  if (startThread(job)) return;
  StartDecoding(job);
  job->state.store(IDLE, std::memory_order_relaxed);
}

bool QVArchive::Bzip2Window::frontDone() const { return count_ > 0 && Over(*jobs_[0]); }

int16_t QVArchive::Bzip2Window::dispatch(uint64_t start, uint64_t end) {
  // The job is made while the threads are busy and offered at once, so
  // that a thread done with its block goes on with it.
  BlockJob* job = newJob(end - start);
  if (job == nullptr) return FILL_START_OVER;
  bz2bits::CopyBits(job->input, bz2bits::HEADER_BITS, win_, start - base_ * 8, end - start);
  seal(job);
  // With as many jobs in flight as may be, the oldest is waited for and
  // written.
  while (count_ >= most_) {
    int16_t r = retire();
    if (r != FILL_DONE) {
      recycle(job);
      return r;
    }
  }
  if (!lendOutput(job)) {
    recycle(job);
    return FILL_START_OVER;
  }
  jobs_[count_++] = job;
  offer(job);
  startOffered();
  if (short_) return FILL_START_OVER;
  // Blocks done at the front are written while the threads decode.
  while (frontDone()) {
    int16_t r = retire();
    if (r != FILL_DONE) return r;
  }
  return FILL_DONE;
}

EntryResult QVArchive::Bzip2Window::writeJob(BlockJob* job) {
  return job->produced == 0 ? EntryResult::Extracted() : a_.writeOutput(job->output, job->produced);
}

// Joins the two oldest jobs into one: the boundary between them was false.
int16_t QVArchive::Bzip2Window::merge() {
  if (count_ < 2) return FILL_START_OVER;
  BlockJob* first = jobs_[0];
  BlockJob* second = jobs_[1];
  wait(second);
  uint64_t bits = first->blockBits + second->blockBits;
  if (bits > LongestBlockBits(level_)) return FILL_START_OVER;
  BlockJob* joined = newJob(bits);
  if (joined == nullptr) return FILL_START_OVER;
  bz2bits::CopyBits(joined->input, bz2bits::HEADER_BITS, first->input, bz2bits::HEADER_BITS,
                    first->blockBits);
  bz2bits::CopyBits(joined->input, bz2bits::HEADER_BITS + first->blockBits, second->input,
                    bz2bits::HEADER_BITS, second->blockBits);
  seal(joined);
  drop(1);
  drop(0);
  if (!lendOutput(joined) || (joined->memory = memories_.take()) == nullptr) {
    giveBack(joined);
    recycle(joined);
    return FILL_START_OVER;
  }
  for (int i = count_; i > 0; --i) jobs_[i] = jobs_[i - 1];
  jobs_[0] = joined;
  ++count_;
  StartDecoding(joined);  // rare: done here
  return FILL_DONE;
}

// Writes the oldest job's block, finishing it here when its output did not
// fit its buffer.
int16_t QVArchive::Bzip2Window::retire() {
  for (;;) {
    BlockJob* job = jobs_[0];
    wait(job);
    if (short_) return FILL_START_OVER;
    if (Complete(*job) || Paused(*job)) break;
    int16_t r = merge();
    if (r != FILL_DONE) return r;
  }
  BlockJob* job = jobs_[0];
  for (;;) {
    // Output beyond the entry's size starts over, for the one-threaded
    // path's account of it; a failed write or a stop is final.
    EntryResult written = writeJob(job);
    if (written.reason == EntryFailure::SIZE_MISMATCH) return FILL_START_OVER;
    if (written.reason != EntryFailure::NONE) {
      failure_ = written;
      return FILL_FAILED;
    }
    if (!Paused(*job)) break;
    DecodeSome(job);
  }
  if (!Complete(*job)) return FILL_START_OVER;  // damaged behind output already written
  combined_ = bz2bits::CombineCrc(combined_, job->blockCrc);
  drop(0);
  return FILL_DONE;
}

int16_t QVArchive::Bzip2Window::run(uint32_t compressedSize) {
  remaining_ = compressedSize;
  // Room for the longest block at the highest digit and a read behind it.
  capacity_ = (LongestBlockBits(9) + 7) / 8 + READ_CHUNK;
  win_ = static_cast<uint8_t*>(rtl::malloc(capacity_ + 8));
  if (win_ == nullptr) return FILL_START_OVER;
  while (length_ < 10 && !inputDone_)
    if (fill() != FILL_DONE) return FILL_FAILED;
  if (length_ < 10 || win_[0] != 'B' || win_[1] != 'Z' || win_[2] != 'h' || win_[3] < '1' ||
      win_[3] > '9' || bz2bits::ReadBits(win_, 32, 48) != bz2bits::BLOCK_MAGIC)
    return FILL_START_OVER;
  level_ = win_[3] - '0';
  memorySize_ = bz2dec::StreamDecoder::MemoryFor(level_);
  memories_.setSize(memorySize_);
  outputs_.setSize(OUTPUT_CAP);

  uint64_t current = bz2bits::HEADER_BITS;  // where the block being scanned begins
  uint64_t scan = current + 1;
  uint64_t endAt = 0;
  for (;;) {
    uint64_t have = (base_ + length_) * 8;
    uint64_t to = have - (inputDone_ ? 47 : 55);
    uint64_t at = 0;
    bool isEnd = false;
    if (scan < to && scanner_.find(win_, scan - base_ * 8, to - base_ * 8, &at, &isEnd)) {
      at += base_ * 8;
      if (at - current > LongestBlockBits(level_)) return FILL_START_OVER;
      if (at - current < SHORTEST_BLOCK_BITS) {
        // Inside the current block's magic and CRC: no boundary.
        scan = at + 1;
        continue;
      }
      if (isEnd && at + bz2bits::END_BITS > have) {
        // The combined CRC is not in yet.
        if (inputDone_) return FILL_START_OVER;
      } else {
        int16_t r = dispatch(current, at);
        if (r != FILL_DONE) return r;
        current = at;
        scan = at + 1;
        if (isEnd) {
          endAt = at;
          break;
        }
        continue;
      }
    } else {
      if (to > scan) scan = to;
      if (inputDone_) return FILL_START_OVER;  // no end marker: truncated
    }
    // More input: drop what lies before the current block first.
    uint64_t keep = current / 8;
    if (keep > base_ && (length_ == capacity_ || length_ + READ_CHUNK > COMPACT_FROM)) {
      uint64_t drop = keep - base_;
      std::memmove(win_, win_ + drop, length_ - drop);
      length_ -= drop;
      base_ = keep;
    }
    if (length_ == capacity_) return FILL_START_OVER;  // longer than any block
    if (fill() != FILL_DONE) return FILL_FAILED;
  }

  uint32_t stored = static_cast<uint32_t>(bz2bits::ReadBits(win_, endAt + 48 - base_ * 8, 32));
  // The last job ends at the end marker: a false one fails it, and with
  // nothing behind it to merge with, the entry starts over.
  while (count_ > 0) {
    int16_t r = retire();
    if (r != FILL_DONE) return r;
  }
  // Bytes behind the stream are padding, as on one thread: the entry is
  // judged by its size and checksum.
  return combined_ == stored ? FILL_DONE : FILL_START_OVER;
}

EntryResult QVArchive::extractBzip2(const QVFileHeader& fileHeader) {
#ifdef ZP_LEAN_READER
  int threads = decoderThreads();
#else
  if (aheadJob_ != nullptr) return replayAhead(aheadJob_);
  int threads = entryThreads_ != 0 ? entryThreads_ : decoderThreads();
#endif
  if (threads > 1 && GetU32(fileHeader.fileSize) >= PARALLEL_BZIP2_FROM) {
    int16_t r;
    EntryResult failure;
    {
      Bzip2Window window(*this, threads);
      r = window.run(GetU32(fileHeader.compressedSize));
      failure = window.failure();
    }
    if (r == 0) return EntryResult::Extracted();
    if (r == 1) return failure;
    // Start over from the entry's first data byte. The output is never
    // moved back (it may be a descriptor others write to as well, or one
    // opened for appending): what was written already is decoded again
    // and checked, and the output goes on behind it.
    if (rtl::lseek(archiveHandle_, static_cast<long>(entry_.dataPosition), RTL_SEEK_SET) == -1)
      return EntryResult::Failed(EntryFailure::READ_FAILED, RuntimeErrorCode());
    entry_.consumed = 0;
    return decodeBzip2(fileHeader, entry_.size, entry_.checksum);
  }
  return decodeBzip2(fileHeader);
}

int QVArchive::decoderThreads() {
  if (decoderThreads_ == 0) decoderThreads_ = workers::ProcessorCount();
  return decoderThreads_ > MOST_THREADS ? MOST_THREADS : decoderThreads_;
}
