// The archive reader's object family: the root class with its class records,
// the owning list with its nodes and iterator, the catalogue items, and
// QVArchive, the state of one archive being read.
//
// Ownership: a QVArchive owns its two lists; each list owns its items and
// nodes; a QVPackHeaderLI owns its QVPackHeader, a QVFileLI its FileEntry and
// the entry's name. Items are created with new (std::nothrow) and destroyed
// through their virtual destructors; records, names, nodes and buffers come
// from rtl::malloc and go back to rtl::free, so every allocation passes
// through the platform's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "archive/checksum.h"
#include "archive/records.h"
#include "common/result_codes.h"

// One constant record per class, filled in before main runs.
struct ClassRecord {
  const char* name;
  const ClassRecord* base;  // null for the root
};

extern const ClassRecord BSROOT_CLASS;            // "BSRoot"
extern const ClassRecord QVARCHIVE_CLASS;         // "QVArchive"
extern const ClassRecord QVFILELI_CLASS;          // "QVFileLI"
extern const ClassRecord QVPACKHEADERLI_CLASS;    // "QVPackHeaderLI"
extern const ClassRecord QVFILEHEADERLI_CLASS;    // "QVFileHeaderLI" (record only)

// The root of the family. Its allocation functions route to the platform's
// allocator; only the nothrow form of new exists, so a failed allocation
// gives null and never throws.
class BSRoot {
 public:
  explicit BSRoot(const ClassRecord* record) : classRecord(record) {}
  virtual ~BSRoot() = default;
  BSRoot(const BSRoot&) = delete;
  BSRoot& operator=(const BSRoot&) = delete;

  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  static void* operator new(size_t size) = delete;

  const ClassRecord* classRecord;
};

// --- Lists ---------------------------------------------------------------

constexpr uint32_t LIST_TAG = 0xF124;

// Taken zero-filled from the allocator.
struct ListNode {
  BSRoot* item;  // stored unchanged
  ListNode* next;
  ListNode* previous;
};

struct ListHeader {
  uint32_t tag;             // LIST_TAG once initialised
  int32_t count;
  ListNode* first;
  ListNode* last;
  uint32_t releasePayload;  // 0 everywhere here; set: unlinking frees the item's storage
};

// Designates one node of a list, or the end (no node).
template <class T>
class ListIterator {
 public:
  explicit ListIterator(ListNode* node = nullptr) : node_(node) {}
  T* operator*() const { return static_cast<T*>(node_->item); }
  ListIterator& operator++() {
    if (node_ != nullptr) node_ = node_->next;
    return *this;
  }
  bool operator==(const ListIterator& o) const { return node_ == o.node_; }
  bool operator!=(const ListIterator& o) const { return node_ != o.node_; }
  ListNode* node() const { return node_; }

 private:
  ListNode* node_;
};

// Implemented once for all item classes (owning_list.cpp).
namespace listimpl {
void InitHeader(ListHeader* header, uint32_t releasePayload);
ListNode* Append(ListHeader* header, BSRoot* item);
void Destroy(ListHeader* header, bool ownsItems);
}  // namespace listimpl

// A list of items of class T (derived from BSRoot) that destroys them when
// it is destroyed.
template <class T>
class OwningList {
 public:
  using iterator = ListIterator<T>;
  OwningList() { listimpl::InitHeader(&header, 0); }
  ~OwningList() { listimpl::Destroy(&header, ownsItems != 0); }
  OwningList(const OwningList&) = delete;
  OwningList& operator=(const OwningList&) = delete;

  // Adds the item at the end; the new node, or null when the list is not
  // initialised or no node could be allocated (the list then does not own
  // the item).
  ListNode* append(T* item) { return listimpl::Append(&header, item); }
  iterator begin() const { return iterator(header.tag == LIST_TAG ? header.first : nullptr); }
  iterator end() const { return iterator(nullptr); }
  int32_t count() const { return header.count; }

  uint8_t ownsItems = 0;  // QVArchive sets it to 1
  ListHeader header;
};

// --- Catalogue items -----------------------------------------------------

// The catalogue record of one file; from the allocator.
struct FileEntry {
  char* name;             // heap copy of the file header's name
  int16_t packageIndex;   // the file header's package field
};

class QVPackHeaderLI final : public BSRoot {
 public:
  // Takes over the record.
  explicit QVPackHeaderLI(QVPackHeader* record);
  ~QVPackHeaderLI() override;
  QVPackHeader* packageHeader;
};

class QVFileLI final : public BSRoot {
 public:
  // Takes over the record and its name.
  explicit QVFileLI(FileEntry* entry);
  ~QVFileLI() override;
  FileEntry* fileEntry;
};

// --- Entry outcomes --------------------------------------------------------

// Why an entry was not extracted (or did not verify).
enum class EntryFailure {
  NONE,               // extracted (or verified)
  UNSAFE_NAME,        // absolute, drive-qualified or with a ".." component
  NAME_TOO_LONG,      // path prefix and name longer than 255 characters
  CANNOT_CREATE,      // the output file could not be opened for writing
  READ_FAILED,        // reading the entry's data from the archive failed
  WRITE_FAILED,       // the output file did not take all bytes
  DECODE_FAILED,      // the bzip2 decoder found the data damaged (bzip2Code)
  SIZE_MISMATCH,      // output size differs from the header's file size
  CHECKSUM_MISMATCH,  // output checksum differs from the header's checksum
  UNKNOWN_METHOD,     // a method other than stored and bzip2
  NO_MEMORY,          // an entry buffer or the decoder's state could not be allocated
  INTERRUPTED,        // the observer stopped the walk while the entry was written
};

// How one entry ended, as each step of it reports: the reason, the result
// code that carries it (the archive's damage, ARCERR_INVALID_DATA or
// ARCERR_READ; the platform's own code for a file that cannot be created,
// written or read, or for lack of memory), and the bzip2 decoder's result
// for DECODE_FAILED (numbered as libbz2 numbers its errors).
struct EntryResult {
  EntryFailure reason;
  ResultCode code;
  int bzip2Code;
  static EntryResult Extracted() { return {EntryFailure::NONE, NO_ERROR, 0}; }
  static EntryResult Failed(EntryFailure why, ResultCode code) { return {why, code, 0}; }
};

struct EntryOutcome {
  const char* path;      // the output path (prefix and name)
  bool extracted;        // true: complete and checked
  EntryFailure reason;   // NONE when extracted
  int bzip2Code;         // the decoder's result for DECODE_FAILED, else 0
  uint32_t outputSize;   // bytes produced before the entry ended
  uint32_t checksum;     // checksum of those bytes
  ResultCode code;       // the code the failure carries; 0 when extracted
};

// Told about every entry that extractPackage or verifyPackage reaches, in
// archive order, after the entry has ended (its output file is closed, and
// deleted again when the entry failed).
class EntryObserver {
 public:
  virtual ~EntryObserver() = default;
  virtual void entryDone(const QVFileHeader& header, const EntryOutcome& outcome) = 0;
  // Asked before each block of output: false stops the walk there (the
  // entry fails as INTERRUPTED, and the walk returns ERROR_INTERRUPT).
  virtual bool continueWalk() { return true; }
};

// Told what openArchive finds while it loads the catalogue, for a caller
// that needs more of it than the reader keeps (zpa lists whole headers and
// their positions). Each file header comes after the reader's own checks
// of it, in archive order, package by package.
class CatalogueObserver {
 public:
  virtual ~CatalogueObserver() = default;
  // The archive header lies at `position` in the file.
  virtual void archiveHeaderFound(int64_t position) = 0;
  // A file header of `package`'s run lies at `position`.
  virtual void fileHeaderRead(const QVPackHeader& package, const QVFileHeader& header,
                              int64_t position) = 0;
};

// --- The archive object ----------------------------------------------------

struct AheadJob;  // decode_ahead.cpp

// Size of each buffer of the bzip2 extraction (0x6000).
constexpr unsigned EXTRACT_BUFFER_SIZE = 24576;
// Largest piece of a stored entry's copy (256 KiB): large pieces keep the
// system calls per byte few, and the buffer is no larger than the entry;
// no larger, so that the buffer stays in a core's own cache between its
// read and its write.
constexpr unsigned STORED_PIECE_SIZE = 1u << 18;
// Stored entries of this size or more are copied with the writing on
// another thread when the archive object may use more than one: the walking
// thread reads and checks piece after piece of STORED_OVERLAP_PIECE_SIZE
// into STORED_OVERLAP_DEPTH buffers (2 MiB), and a writer thread writes
// them in order. Below it a thread's start costs more than the overlap
// gains; the stub's runtime files stay below it.
constexpr uint32_t STORED_OVERLAP_FROM = 4u << 20;
constexpr unsigned STORED_OVERLAP_PIECE_SIZE = 1u << 18;
constexpr unsigned STORED_OVERLAP_DEPTH = 8;

// bzip2 entries of this file size or more are decoded on several threads
// when the archive object has more than one; smaller ones, a block or two,
// are not worth a thread's start.
constexpr uint32_t PARALLEL_BZIP2_FROM = 1024 * 1024;

class QVArchive final : public BSRoot {
 public:
  // Empty: zero header records, empty lists, descriptors -1, CRC table
  // computed. Allocates nothing and cannot fail.
  QVArchive();
  // Destroys the lists (packages first) and releases the script text
  // and the extended data. Closes neither descriptor: that is closeArchive's work.
  ~QVArchive() override;

  // Opens the archive file read-only, finds its header, decompresses the
  // installation script, reads the extended data and loads the catalogue.
  // 0, or ARCERR_OPEN, ARCERR_HEADER_NOT_FOUND, ARCERR_SEEK, ARCERR_READ,
  // ARCERR_REVISION_TOO_OLD, ARCERR_REVISION_UNKNOWN,
  // ARCERR_SCRIPT_DECOMPRESS, ARCERR_INVALID_DATA, ARCERR_OUT_OF_MEMORY,
  // ARCERR_CUT_SHORT. An appended archive whose trailer is missing is met
  // at the copy of its header at its start: its blocks are then read from
  // there, and when the file is shorter than they need, the result is
  // ARCERR_CUT_SHORT with what could be read loaded (neededLength says how
  // long the file should be); otherwise, the trailer being damaged,
  // ARCERR_SCRIPT_DECOMPRESS (ARCERR_HEADER_NOT_FOUND without a script).
  // What was loaded before a failing step stays; the file stays open (except
  // after ARCERR_OPEN) until closeArchive. Call once, right after
  // construction.
  ResultCode openArchive(const char* path);
  // openArchive of a file the caller opened (and judged) itself; the
  // archive owns `fd` from here on. The same codes but ARCERR_OPEN.
  ResultCode openArchiveHandle(int32_t fd);
  // The three steps of openArchive, each on the open descriptor.
  ResultCode readArcHeader(int fd);
  ResultCode readPackHeaders(int fd);
  ResultCode readFileHeaders(int fd);

  // Writes every file of the first package whose index is `index` relative
  // to the current directory (behind the path prefix). An entry counts as
  // extracted only when its output has exactly the header's file size and
  // checksum; a failed entry leaves no file and extraction goes on with the
  // next one, whose header lies behind the entry's compressed size. 0 only
  // when every entry was extracted. The first failed entry's code (see
  // EntryResult) when the walk reached the end; ARCERR_PACKAGE_NOT_FOUND
  // (nothing read), or ARCERR_SEEK, ARCERR_READ, ARCERR_INVALID_DATA (bad
  // file magic) or ARCERR_UNKNOWN_METHOD when the walk stopped, whatever
  // failed before. Files of extracted entries stay.
  ResultCode extractPackage(int16_t index);

  // Decodes every entry of the package like extractPackage, checking names,
  // sizes and checksums, but writes nothing; each outcome goes to the
  // observer (an entry that extraction would write counts as extracted).
  // Same results as extractPackage.
  ResultCode verifyPackage(int16_t index);

  // The data routines of one entry: read its data from the archive's current
  // position and write them to the output file (when verifying, nothing is
  // written). Extracted: the data were read and written (size and checksum
  // are judged by the walk); otherwise why not. Both stop as soon as the
  // output would exceed the header's file size; the bzip2 routine stops at
  // the stream's end.
  EntryResult extractStored(const QVFileHeader& fileHeader);
  EntryResult extractBzip2(const QVFileHeader& fileHeader);

  // Closes the archive file and sets archiveHandle() to -1; 0.
  ResultCode closeArchive();

  // The first package whose index is `index` (the one extraction takes),
  // or null.
  const QVPackHeader* findPackage(int16_t index) const;

  // How many bytes the data of the entry whose data begin at `dataPosition`
  // really give, for telling how far a size mismatch goes: stored, its
  // data length; bzip2, decoded without writing, `cap` when they give that
  // much or more. -1 when it cannot be told (the data cannot be read, no
  // memory). The archive's position and the walk's state are left as they
  // were, so an observer may ask in the middle of a walk.
  int64_t measureEntry(const QVFileHeader& fileHeader, int64_t dataPosition, uint32_t cap);

  // Optional; not owned; null for none.
  void setEntryObserver(EntryObserver* observer) { observer_ = observer; }
  // Optional, set before openArchive; not owned; null for none.
  void setCatalogueObserver(CatalogueObserver* observer) { catalogueObserver_ = observer; }

  // Threads for decoding a large bzip2 entry (from PARALLEL_BZIP2_FROM
  // bytes) and for writing a large stored one (from STORED_OVERLAP_FROM
  // bytes, with any count but 1): 1 (the default) works on the calling
  // thread only; 0 asks the platform for its processor count when the
  // first bzip2 entry of that size comes. Results and outputs are the same
  // whatever the count.
  void setDecoderThreads(int threads) { decoderThreads_ = threads < 0 ? 1 : threads; }

  // What openArchive loaded, for reading.
  const QVArcHeader& header() const { return header_; }
  const QVArcHeaderExt& extHeader() const { return extHeader_; }
  const OwningList<QVFileLI>& fileList() const { return fileList_; }
  const OwningList<QVPackHeaderLI>& packageList() const { return packageList_; }
  int32_t archiveHandle() const { return archiveHandle_; }
  int32_t outputHandle() const { return outputHandle_; }
  const char* scriptText() const { return scriptText_; }  // null until loaded
  const uint8_t* extendedData() const { return extendedData_; }  // null when none
  const char* archivePath() const { return archivePath_; }
  const uint32_t* crcTable() const { return crcTable_; }  // 256 entries
  // The file length the archive's blocks need, as far as they were read:
  // exact (the whole catalogue read, trailer included) or a lower bound.
  uint32_t neededLength() const { return neededLength_; }
  bool neededLengthExact() const { return neededLengthExact_; }

  // For a caller that opens the file itself and runs the three steps one by
  // one (the benchmark times them apart); closeArchive then closes it.
  void adoptArchiveHandle(int32_t fd) { archiveHandle_ = fd; }

 private:
  QVArcHeader header_;
  QVArcHeaderExt extHeader_;
  OwningList<QVFileLI> fileList_;
  OwningList<QVPackHeaderLI> packageList_;
  int32_t archiveHandle_;
  int32_t outputHandle_;
  char* scriptText_;
  uint8_t* extendedData_;
  char archivePath_[260];  // any path the platform accepts fits
  uint32_t crcTable_[256];
  // What an archive met at its start copy needs (see openArchive).
  bool startCopy_ = false;
  uint32_t neededLength_ = 0;
  bool neededLengthExact_ = false;
  void need(int64_t end) {
    if (end > static_cast<int64_t>(neededLength_)) neededLength_ = static_cast<uint32_t>(end);
  }

  // What the data routines leave for the walk to judge an entry by.
  struct EntryState {
    bool writing;          // false while verifying
    uint32_t limit;        // the header's file size
    uint32_t size;         // bytes produced so far
    uint32_t checksum;     // register over those bytes
    uint32_t consumed;     // archive bytes read by the routine
    int64_t dataPosition;  // archive position of the entry's first data byte
  };

  ResultCode walkPackage(int16_t index, bool writeFiles);
  // One entry whose header has been read: its output created (when
  // writing), its data routine, the judgement, the observer told.
  EntryResult runEntry(const QVFileHeader& fh, int64_t dataPosition, int64_t nextPosition,
                       bool writeFiles);
  EntryResult judgeOutput(const QVFileHeader& fh) const;
  EntryResult writeOutput(const void* data, unsigned size);
  EntryResult readFailure(int got) const;
  class Bzip2Window;  // bzip2_parallel.cpp
  class EntryPort;    // entry_data.cpp
  // The one-threaded bzip2 decoder, from the archive's current position;
  // the first `skip` output bytes, whose register is `skipChecksum`, were
  // written before and are only checked.
  EntryResult decodeBzip2(const QVFileHeader& fileHeader, uint32_t skip = 0,
                          uint32_t skipChecksum = CRC_PRESET);
  int decoderThreads();
  int readInput(void* buf, unsigned size);

  class DecodeAhead;  // decode_ahead.cpp
  // Writes the output of the entry decoded ahead as aheadJob_.
  EntryResult replayAhead(AheadJob* job);

  EntryObserver* observer_ = nullptr;
  CatalogueObserver* catalogueObserver_ = nullptr;
  int decoderThreads_ = 1;
  // The entry the walk is on: decoded ahead (else null), and the threads
  // its own decoding may use (0: decoderThreads()).
  AheadJob* aheadJob_ = nullptr;
  int entryThreads_ = 0;
  CrcSlices crcSlices_;
  EntryState entry_ = {};
};
