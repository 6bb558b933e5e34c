// The walk's look-ahead: while the walking thread works on one entry, the
// small bzip2 entries behind it are decoded into memory on other threads,
// an entry per thread, or a run of the smallest ones on one
// (decode_ahead.cpp). Only decoding runs ahead: the walking thread still
// creates, writes, judges and reports every entry in archive order, so the
// walk ends as it would on one thread, whatever runs ahead. Whatever fails
// ahead (memory, a seek, a read) is left for the entry's own turn, which
// then decodes it as usual.
#pragma once

#include <cstdint>

#include "archive/archive.h"

struct AheadJob;

// One header read ahead, in archive order.
struct AheadEntry {
  QVFileHeader header;
  int64_t position;  // of the header
  AheadJob* job;     // its output decoded ahead, or null
  bool tried;        // a job was asked for
};

class QVArchive::DecodeAhead {
 public:
  // At most as many threads' worth of jobs decoding or waiting to be
  // written as the archive object's decoder threads (asked for once the
  // walk meets a bzip2 entry); none when `allowed` is false.
  DecodeAhead(QVArchive& archive, bool allowed) : a_(archive), ended_(!allowed) {}
  ~DecodeAhead();

  // The archive's position, once the walk has moved it; -1: unknown.
  void setPosition(int64_t at) { at_ = at; }
  // Moves the archive to `at` unless it is there; false when it failed.
  bool seekTo(int64_t at);

  // The header at `position` (the walk's next one), read ahead or now; its
  // job (null for none) goes to *job, the walk's to release.
  ResultCode take(int64_t position, QVFileHeader* header, AheadJob** job);
  // Reads the headers behind the last one taken or read ahead, up to the
  // depth and the package's `left` entries not yet taken, and starts jobs
  // for the small bzip2 entries among them. Starts once the walk has met
  // a bzip2 entry: a package without one is walked as it always was.
  void fill(const QVFileHeader& current, int64_t nextPosition, int left);
  // The threads the walk's own entry may use: those no job decodes on;
  // 0 while nothing runs ahead.
  int spare() const;
  // Waits for the job's thread and frees it.
  void release(AheadJob* job);

 private:
  // The entry's job with its data read, or null (the entry is then decoded
  // in its turn).
  AheadJob* prepare(AheadEntry* entry);
  // Prepares the `n` small entries and starts a thread that decodes them in
  // a row.
  void startRun(AheadEntry** entries, int n);
  // The header at `position`, its magic checked.
  ResultCode readHeader(int64_t position, QVFileHeader* header);

  QVArchive& a_;
  int threads_ = 0;
  AheadEntry* queue_ = nullptr;  // depth_ entries, a ring
  int depth_ = 0;
  int first_ = 0;
  int count_ = 0;
  int jobs_ = 0;           // threads' worth of jobs not yet released (a run counts once)
  int64_t scan_ = -1;      // the next header to read ahead
  int unread_ = 0;         // of the package's entries behind scan_
  bool ended_;             // reading ahead failed, or gains nothing: left to the walk
  int useless_ = 0;        // entries read ahead in a row that no job is for
  int64_t at_ = -1;
};
