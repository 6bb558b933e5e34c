// The walk's look-ahead (see decode_ahead.h): headers read ahead of the
// walk, and the small bzip2 entries among them decoded into memory on
// threads of their own, each through the same steps as on the walking
// thread (bzip2_stream.h), so that its output and outcome are the ones the
// walking thread would get. A job holds the entry's compressed data and
// its output, both below PARALLEL_BZIP2_FROM, and libbz2's state while it
// decodes: no more than a thread of the parallel decoder holds. The
// smallest entries go in runs, a thread for several of them.
#include "archive/decode_ahead.h"

#include <atomic>
#include <cstring>
#include <new>

#include "archive/bzip2_stream.h"
#include "archive/runtime_error.h"
#include "archive/worker_threads.h"
#include "platform/os2.h"

namespace {

constexpr int MOST_AHEAD = 128;
// Smaller entries decode in less time than a thread's start and libbz2's
// set-up take: they are decoded in a row on one thread, a run of them up
// to RUN_BYTES of data and output.
constexpr uint32_t AHEAD_FROM = 16 * 1024;
constexpr uint32_t RUN_BYTES = 256 * 1024;
constexpr int RUN_ENTRIES = 32;

bool WorthAhead(const QVFileHeader& h) {
  return GetI16(h.method) == METHOD_BZIP2 && GetU32(h.fileSize) < PARALLEL_BZIP2_FROM &&
         GetU32(h.compressedSize) < PARALLEL_BZIP2_FROM;
}

}  // namespace

// One entry decoded ahead: its compressed data in, its output out, as far
// as the stream went, and how it ended. The buffers follow it in its block.
struct AheadJob final {
  uint8_t* input = nullptr;
  uint32_t inputBytes = 0;
  uint32_t taken = 0;
  uint8_t* output = nullptr;
  uint32_t limit = 0;  // the header's file size
  uint32_t produced = 0;
  char* in = nullptr;  // EXTRACT_BUFFER_SIZE each
  char* out = nullptr;
  EntryResult result = EntryResult::Extracted();
  TID tid = 0;
  bool threaded = false;  // tid is the thread that decodes this job alone
  AheadJob* next = nullptr;  // decoded behind this one on the same thread
  bool last = true;          // the last of its thread's jobs
  std::atomic<bool> finished{false};

  int read(void* buf, unsigned size) {
    unsigned n = inputBytes - taken < size ? inputBytes - taken : size;
    std::memcpy(buf, input + taken, n);
    taken += n;
    return static_cast<int>(n);
  }
  // The output step's size check, as on the walking thread.
  EntryResult write(const void* data, unsigned size) {
    if (static_cast<uint64_t>(produced) + size > limit)
      return EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
    std::memcpy(output + produced, data, size);
    produced += size;
    return EntryResult::Extracted();
  }
};

namespace {

void RunAhead(uintptr_t param) {
  for (AheadJob* job = reinterpret_cast<AheadJob*>(param); job != nullptr;) {
    // Once it is marked finished, the job may be gone.
    AheadJob* next = job->next;
    job->result = DecodeStream(job->inputBytes, job->in, job->out, *job);
    job->finished.store(true, std::memory_order_release);
    job = next;
  }
}

// Returns once the job's thread is done with it: a thread of its own is
// waited for, a job decoded in a row with others by its mark, yielding
// meanwhile (the thread goes on with the next ones).
void Finish(AheadJob* job) {
  if (job->threaded) workers::Wait(job->tid);
  job->threaded = false;
  // Should the platform have nothing to wait with, the flag still tells.
  while (!job->finished.load(std::memory_order_acquire)) DosSleep(0);
}

// Starts a thread for the job and those behind it; without one they are
// decoded here.
void Launch(AheadJob* first) {
  TID tid = 0;
  bool started = workers::Start(&tid, RunAhead, reinterpret_cast<uintptr_t>(first));
  // Only a job alone on its thread is waited for by the thread's end.
  if (started && first->next == nullptr) {
    first->tid = tid;
    first->threaded = true;
  }
  if (!started) RunAhead(reinterpret_cast<uintptr_t>(first));
}

}  // namespace

QVArchive::DecodeAhead::~DecodeAhead() {
  for (; count_ > 0; --count_, first_ = (first_ + 1) % depth_) release(queue_[first_].job);
  rtl::free(queue_);
}

bool QVArchive::DecodeAhead::seekTo(int64_t at) {
  if (at == at_) return true;
  at_ = -1;
  if (at > LARGEST_POSITION || rtl::lseek(a_.archiveHandle_, static_cast<long>(at), RTL_SEEK_SET) == -1)
    return false;
  at_ = at;
  return true;
}

ResultCode QVArchive::DecodeAhead::take(int64_t position, QVFileHeader* header, AheadJob** job) {
  *job = nullptr;
  if (count_ > 0 && queue_[first_].position == position) {
    *header = queue_[first_].header;
    *job = queue_[first_].job;
    first_ = (first_ + 1) % depth_;
    --count_;
    return NO_ERROR;
  }
  return readHeader(position, header);
}

ResultCode QVArchive::DecodeAhead::readHeader(int64_t position, QVFileHeader* header) {
  if (!seekTo(position)) return ARCERR_SEEK;
  at_ = -1;
  if (rtl::read(a_.archiveHandle_, header, sizeof *header) != static_cast<int>(sizeof *header))
    return ARCERR_READ;
  at_ = position + static_cast<int64_t>(FILE_HEADER_SIZE);
  return GetU16(header->magic) == FILE_HEADER_MAGIC ? NO_ERROR : ARCERR_INVALID_DATA;
}

void QVArchive::DecodeAhead::fill(const QVFileHeader& current, int64_t nextPosition, int left) {
  if (ended_) return;
  if (queue_ == nullptr) {
    if (GetI16(current.method) != METHOD_BZIP2 || left == 0) return;
    threads_ = a_.decoderThreads();
    ended_ = threads_ < 2;
    if (ended_) return;
    // Deep enough for runs of small entries on every thread.
    depth_ = MOST_AHEAD;
    queue_ = static_cast<AheadEntry*>(rtl::malloc(sizeof(AheadEntry) * static_cast<size_t>(depth_)));
    if (queue_ == nullptr) {
      ended_ = true;
      return;
    }
    scan_ = nextPosition;
    unread_ = left;
  }
  while (count_ < depth_ && unread_ > 0) {
    AheadEntry& e = queue_[(first_ + count_) % depth_];
    if (readHeader(scan_, &e.header) != NO_ERROR) {
      // The walk reads it again when it comes to it, and fails there.
      ended_ = true;
      break;
    }
    e.position = scan_;
    e.job = nullptr;
    e.tried = false;
    scan_ = at_ + GetU32(e.header.compressedSize);
    --unread_;
    ++count_;
    // A queue's worth of entries in a row that nothing is gained for (all
    // small, or stored): reading ahead would only cost seeks from here on.
    useless_ = WorthAhead(e.header) ? 0 : useless_ + 1;
    if (useless_ >= depth_) {
      ended_ = true;
      break;
    }
  }
  // Small entries wait in the queue until a run of them is worth a thread
  // (or no more come).
  AheadEntry* pending[MOST_AHEAD];
  int waiting = 0;
  uint32_t runBytes = 0;
  for (int i = 0; i < count_ && jobs_ < threads_; ++i) {
    AheadEntry& e = queue_[(first_ + i) % depth_];
    if (e.tried || !WorthAhead(e.header)) continue;
    uint32_t size = GetU32(e.header.fileSize);
    if (size >= AHEAD_FROM) {
      if (AheadJob* job = prepare(&e)) {
        ++jobs_;
        Launch(job);
      }
      continue;
    }
    pending[waiting++] = &e;
    runBytes += size + GetU32(e.header.compressedSize);
    if (runBytes >= RUN_BYTES || waiting >= RUN_ENTRIES) {
      startRun(pending, waiting);
      waiting = 0;
      runBytes = 0;
    }
  }
  if (waiting > 0 && unread_ == 0 && jobs_ < threads_) startRun(pending, waiting);
}

void QVArchive::DecodeAhead::startRun(AheadEntry** entries, int n) {
  AheadJob* run = nullptr;
  AheadJob* tail = nullptr;
  for (int i = 0; i < n; ++i) {
    AheadJob* job = prepare(entries[i]);
    if (job == nullptr) continue;
    if (run == nullptr) {
      run = job;
    } else {
      tail->next = job;
      tail->last = false;
    }
    tail = job;
  }
  if (run == nullptr) return;
  ++jobs_;
  Launch(run);
}

AheadJob* QVArchive::DecodeAhead::prepare(AheadEntry* e) {
  e->tried = true;
  uint32_t inputBytes = GetU32(e->header.compressedSize);
  uint32_t limit = GetU32(e->header.fileSize);
  size_t bytes = sizeof(AheadJob) + 2 * EXTRACT_BUFFER_SIZE + static_cast<size_t>(inputBytes) + limit;
  void* place = rtl::malloc(bytes);
  if (place == nullptr) return nullptr;
  AheadJob* job = new (place) AheadJob;
  job->in = reinterpret_cast<char*>(job + 1);
  job->out = job->in + EXTRACT_BUFFER_SIZE;
  job->input = reinterpret_cast<uint8_t*>(job->out + EXTRACT_BUFFER_SIZE);
  job->output = job->input + inputBytes;
  job->inputBytes = inputBytes;
  job->limit = limit;
  int64_t data = e->position + static_cast<int64_t>(FILE_HEADER_SIZE);
  bool read = seekTo(data);
  if (read) {
    at_ = -1;
    read = rtl::read(a_.archiveHandle_, job->input, inputBytes) == static_cast<int>(inputBytes);
    if (read) at_ = data + inputBytes;
  }
  if (!read) {
    // A short archive or a failed read: the entry's turn gives its outcome.
    job->~AheadJob();
    rtl::free(job);
    return nullptr;
  }
  e->job = job;
  return job;
}

int QVArchive::DecodeAhead::spare() const {
  if (queue_ == nullptr) return 0;
  int n = threads_;
  for (int i = 0; i < count_; ++i) {
    const AheadJob* job = queue_[(first_ + i) % depth_].job;
    // A thread's last job tells whether it still decodes.
    if (job != nullptr && job->last && !job->finished.load(std::memory_order_acquire)) --n;
  }
  return n < 1 ? 1 : n;
}

void QVArchive::DecodeAhead::release(AheadJob* job) {
  if (job == nullptr) return;
  Finish(job);
  if (job->last) --jobs_;
  job->~AheadJob();
  rtl::free(job);
}

EntryResult QVArchive::replayAhead(AheadJob* job) {
  Finish(job);
  // One write: the output is below PARALLEL_BZIP2_FROM.
  EntryResult written = job->produced == 0 ? EntryResult::Extracted() : writeOutput(job->output, job->produced);
  return written.reason != EntryFailure::NONE ? written : job->result;
}
