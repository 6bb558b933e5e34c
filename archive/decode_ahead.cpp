// The walk's look-ahead (see decode_ahead.h): headers read ahead of the
// walk, and the small bzip2 entries among them decoded into memory on
// threads of their own, each through the same steps as on the walking
// thread (bzip2_stream.h), so that its output and outcome are the ones the
// walking thread would get. A job holds the entry's compressed data and
// its output, both below PARALLEL_BZIP2_FROM, and libbz2's state while it
// decodes: no more than a thread of the parallel decoder holds.
#include "archive/decode_ahead.h"

#include <atomic>
#include <cstring>
#include <new>

#include "archive/bzip2_stream.h"
#include "archive/runtime_error.h"
#include "archive/worker_threads.h"
#include "platform/os2.h"

namespace {

constexpr int kMostAhead = 128;
// Smaller entries decode in less time than a thread's start and libbz2's
// set-up take.
constexpr uint32_t kAheadFrom = 16 * 1024;

bool WorthAhead(const QVFileHeader& h) {
  return GetI16(h.method) == METHOD_BZIP2 && GetU32(h.fileSize) >= kAheadFrom &&
         GetU32(h.fileSize) < PARALLEL_BZIP2_FROM && GetU32(h.compressedSize) < PARALLEL_BZIP2_FROM;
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
  bool threaded = false;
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
  AheadJob* job = reinterpret_cast<AheadJob*>(param);
  job->result = DecodeStream(job->inputBytes, job->in, job->out, *job);
  job->finished.store(true, std::memory_order_release);
}

// Returns once the job's thread is done with it.
void Finish(AheadJob* job) {
  if (job->threaded) workers::Wait(job->tid);
  job->threaded = false;
  // Should the platform have nothing to wait with, the flag still tells.
  while (!job->finished.load(std::memory_order_acquire)) {
  }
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
    depth_ = threads_ * 2 < kMostAhead ? threads_ * 2 : kMostAhead;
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
  for (int i = 0; i < count_ && jobs_ < threads_; ++i) {
    AheadEntry& e = queue_[(first_ + i) % depth_];
    if (!e.tried && WorthAhead(e.header)) start(&e);
  }
}

void QVArchive::DecodeAhead::start(AheadEntry* e) {
  e->tried = true;
  uint32_t inputBytes = GetU32(e->header.compressedSize);
  uint32_t limit = GetU32(e->header.fileSize);
  size_t bytes = sizeof(AheadJob) + 2 * EXTRACT_BUFFER_SIZE + static_cast<size_t>(inputBytes) + limit;
  void* place = rtl::malloc(bytes);
  if (place == nullptr) return;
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
    return;
  }
  e->job = job;
  ++jobs_;
  job->threaded = workers::Start(&job->tid, RunAhead, reinterpret_cast<uintptr_t>(job));
  if (!job->threaded) RunAhead(reinterpret_cast<uintptr_t>(job));
}

int QVArchive::DecodeAhead::spare() const {
  if (queue_ == nullptr) return 0;
  int n = threads_;
  for (int i = 0; i < count_; ++i) {
    const AheadJob* job = queue_[(first_ + i) % depth_].job;
    if (job != nullptr && !job->finished.load(std::memory_order_acquire)) --n;
  }
  return n < 1 ? 1 : n;
}

void QVArchive::DecodeAhead::release(AheadJob* job) {
  if (job == nullptr) return;
  Finish(job);
  job->~AheadJob();
  rtl::free(job);
  --jobs_;
}

EntryResult QVArchive::replayAhead(AheadJob* job) {
  Finish(job);
  // One write: the output is below PARALLEL_BZIP2_FROM.
  EntryResult written = job->produced == 0 ? EntryResult::Extracted() : writeOutput(job->output, job->produced);
  return written.reason != EntryFailure::NONE ? written : job->result;
}
