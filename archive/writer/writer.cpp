// WriteArchive: lays out an archive block by block, streaming each entry
// from its source through the encoder into the sink, then patching the file
// and package headers once sizes, positions and checksums are known.
#include <cstring>
#include <new>

#include "archive/writer/bzip2_splice.h"
#include "archive/checksum.h"
#include "archive/writer/writer.h"

namespace zpwriter {
namespace {

// Bytes asked of a source in one read. A read may return fewer, and the loops below stop only at a
// read of 0 bytes.
constexpr size_t CHUNK = 64 * 1024;

// Carries out one plan from start to end; run() drives it and can serve only once, since the
// header, script stream and per-entry counters are members. Methods return false as soon as a step
// fails, leaving in the sink whatever was already written. Headers go out first as placeholders
// and are patched later, so the sink must accept both appends and overwrites at earlier offsets.
class Writer {
 public:
  Writer(const ArchivePlan& plan, ByteSink& sink, ArchiveLayout* layout, std::string* error)
      : plan_(plan), sink_(sink), layout_(layout), error_(error) {
    // The slices are derived from the plain table, so the table has to be built first.
    BuildCrcTable(crcTable_);
    BuildCrcSlices(crcTable_, &crcSlices_);
  }

  bool run();

 private:
  bool fail(const std::string& message) {
    // Only the first message is kept, so an outer step that also calls fail() cannot hide the
    // cause. When the sink refuses bytes during compression, for example, "cannot write the
    // archive" survives the later fail(why).
    if (error_ != nullptr && error_->empty()) *error_ = message;
    return false;
  }
  bool append(const void* data, size_t size) {
    return sink_.append(data, size) || fail("cannot write the archive");
  }
  bool patch(uint64_t offset, const void* data, size_t size) {
    return sink_.patch(offset, data, size) || fail("cannot patch the archive");
  }
  bool appendZeros(uint64_t count);
  bool copySource(ByteSource& source, const char* what);
  bool checkText(const std::string& text, size_t field, const char* what);
  bool buildHeader();
  bool writeEntry(const PackagePlan& package, const EntryPlan& entry, EntryLayout* out);
  // Appends encoded bytes of the entry, honouring its truncation knob.
  bool emitData(const void* data, size_t size);
  bool encodeStored(ByteSource* source);
  bool encodeBzip2(ByteSource* source, int level, int threads, bool keepInput);
  bool storeInstead(const EntryPlan& entry, uint64_t dataOffset, bool* stored);
  bool measure(ByteSource& source);

  const ArchivePlan& plan_;
  ByteSink& sink_;
  ArchiveLayout* layout_;
  std::string* error_;
  uint32_t crcTable_[256];
  CrcSlices crcSlices_;

  // Kept after it is written, because an appended archive repeats it in the trailer.
  QVArcHeader header_;
  QVArcHeaderExt ext_;
  bool appended_ = false;
  // Prepared by buildHeader(), since its length belongs in the header, but appended only behind
  // the header and extension.
  std::vector<uint8_t> scriptStream_;

  // The entry being written.
  uint64_t encodedLength_ = 0;  // what the encoder produced
  uint64_t writtenLength_ = 0;  // what went to the sink
  // The most data bytes the entry may put into the sink; UINT64_MAX when it is not truncated.
  uint64_t writeLimit_ = 0;
  // Length of the entry's unencoded data, counted as they are read and not taken from the source
  // beforehand.
  uint64_t fileSize_ = 0;
  uint32_t checksum_ = 0;
  // Its input while it is no longer than STORED_COPY_LIMIT, for storing it
  // instead of its stream without a second read.
  std::vector<uint8_t> kept_;
  // True only while kept_ holds all the input seen so far. Once it drops to false, kept_ is of no
  // use and storing the entry needs a second read.
  bool keeping_ = false;
  // The stored entries' buffer, made once: an archive of many small files
  // would otherwise clear a new one for each.
  std::vector<uint8_t> storedBuffer_;
};

bool Writer::appendZeros(uint64_t count) {
  static const uint8_t zeros[512] = {};
  while (count > 0) {
    size_t n = count < sizeof zeros ? static_cast<size_t>(count) : sizeof zeros;
    if (!append(zeros, n)) return false;
    count -= n;
  }
  return true;
}

bool Writer::copySource(ByteSource& source, const char* what) {
  std::vector<uint8_t> buf(CHUNK);
  for (;;) {
    size_t got = 0;
    if (!source.read(buf.data(), buf.size(), &got)) return fail(std::string("cannot read ") + what);
    if (got == 0) return true;
    if (!append(buf.data(), got)) return false;
  }
}

bool Writer::checkText(const std::string& text, size_t field, const char* what) {
  // The size must stay below the field's, so that the zeroed header leaves at least one
  // terminating zero: a 64-byte field takes 63 characters. A zero inside the text is refused too,
  // as it would end the text early for a reader that stops there.
  if (text.size() >= field || text.find('\0') != std::string::npos)
    return fail(std::string(what) + " is longer than " + std::to_string(field - 1) + " characters");
  return true;
}

bool Writer::buildHeader() {
  // Zeroing first supplies the terminators and padding of the text fields, which are copied below
  // without their own zero.
  std::memset(&header_, 0, sizeof header_);
  std::memset(&ext_, 0, sizeof ext_);
  if (!checkText(plan_.pathPrefix, sizeof header_.pathPrefix, "the path prefix") ||
      !checkText(plan_.creator, sizeof header_.creator, "the creator") ||
      !checkText(plan_.creatorVendor, sizeof header_.creatorVendor, "the creator vendor") ||
      !checkText(plan_.creatorAddress, sizeof header_.creatorAddress, "the creator address"))
    return false;
  std::memcpy(header_.magic, ARCHIVE_MAGIC, sizeof header_.magic);
  // An appended archive starts with revision 3 whatever the plan says; run() puts 4 into the
  // trailer's copy. This is why appended_ must be set before this method is called.
  PutI16(header_.revision, appended_ ? int16_t{3} : plan_.revision);
  std::memcpy(header_.pathPrefix, plan_.pathPrefix.data(), plan_.pathPrefix.size());
  std::memcpy(header_.creator, plan_.creator.data(), plan_.creator.size());
  std::memcpy(header_.creatorVendor, plan_.creatorVendor.data(), plan_.creatorVendor.size());
  std::memcpy(header_.creatorAddress, plan_.creatorAddress.data(), plan_.creatorAddress.size());

  // Checked before the count is narrowed to 16 bits below.
  if (plan_.packages.size() > MOST_PACKAGES) return fail("too many packages");
  PutI16(header_.packageCount,
         plan_.packageCount ? *plan_.packageCount : static_cast<int16_t>(plan_.packages.size()));

  size_t scriptSize = 0;
  // A raw script goes out untouched and takes precedence over compressing the text. The text, when
  // also given, then only supplies the uncompressed size; without it that size is 0.
  if (plan_.rawScript) {
    scriptStream_ = *plan_.rawScript;
    scriptSize = plan_.script ? plan_.script->size() + 1 : 0;
  } else if (plan_.script) {
    std::string text = *plan_.script;
    text.push_back('\0');  // the script size counts its terminating zero
    scriptSize = text.size();
    // The limit includes the added zero: 65534 characters make 65535 bytes, the largest value of
    // the 16-bit size field.
    if (scriptSize > 0xFFFF) return fail("the installation script is longer than 65534 characters");
    scriptStream_ = Bzip2Compress(text.data(), text.size(), plan_.scriptLevel);
    // Even empty input gives a bzip2 stream with a header and a trailer, so an empty result can
    // only mean failure.
    if (scriptStream_.empty()) return fail("cannot compress the installation script");
  }
  if (scriptStream_.size() > 0xFFFF) return fail("the compressed installation script exceeds 65535 bytes");
  PutU16(header_.scriptSize, plan_.scriptSize ? *plan_.scriptSize : static_cast<uint16_t>(scriptSize));
  PutU16(header_.scriptCompressedSize, static_cast<uint16_t>(scriptStream_.size()));

  if (plan_.extendedData.size() > LARGEST_POSITION) return fail("the extended data are too big");
  PutI32(header_.extendedDataSize, plan_.extendedDataSize
                                       ? *plan_.extendedDataSize
                                       : static_cast<int32_t>(plan_.extendedData.size()));
  return true;
}

// Counts everything the encoder made but writes only what the limit still allows. With a limit of
// 100, 90 bytes written and 30 arriving, 10 are appended, writtenLength_ becomes 100 and
// encodedLength_ still grows by 30. Cut-off bytes are not an error, so the encoder runs on and the
// header can state the full length.
bool Writer::emitData(const void* data, size_t size) {
  encodedLength_ += size;
  uint64_t room = writeLimit_ > writtenLength_ ? writeLimit_ - writtenLength_ : 0;
  size_t n = size < room ? size : static_cast<size_t>(room);
  if (n > 0 && !append(data, n)) return false;
  writtenLength_ += n;
  return true;
}

// Reads a source to its end for its size and checksum.
bool Writer::measure(ByteSource& source) {
  std::vector<uint8_t> buf(CHUNK);
  for (;;) {
    size_t got = 0;
    if (!source.read(buf.data(), buf.size(), &got)) return fail("cannot read an entry's data");
    if (got == 0) return true;
    checksum_ = CrcUpdateSliced(crcSlices_, checksum_, buf.data(), got);
    fileSize_ += got;
  }
}

bool Writer::encodeStored(ByteSource* source) {
  // No source means an empty file: size 0, no data, and the checksum stays at its preset.
  if (source == nullptr) return true;
  std::vector<uint8_t>& buf = storedBuffer_;
  if (buf.empty()) buf.resize(CHUNK);
  for (;;) {
    size_t got = 0;
    if (!source->read(buf.data(), buf.size(), &got)) return fail("cannot read an entry's data");
    if (got == 0) return true;
    checksum_ = CrcUpdateSliced(crcSlices_, checksum_, buf.data(), got);
    fileSize_ += got;
    if (!emitData(buf.data(), got)) return false;
  }
}

// Always the pieces and the splice, also on one thread, so that an entry's
// bytes are the same whatever the number of threads (a machine's processor
// count must not change an archive).
bool Writer::encodeBzip2(ByteSource* source, int level, int threads, bool keepInput) {
  // Connects the splicer to the entry's state: took() receives input bytes for the size, checksum
  // and kept copy, while emit() receives stream bytes for the sink.
  struct Target final : SpliceTarget {
    explicit Target(Writer& w) : writer(w) {}
    void took(const uint8_t* data, size_t size) override {
      writer.checksum_ = CrcUpdateSliced(writer.crcSlices_, writer.checksum_, data, size);
      writer.fileSize_ += size;
      if (!writer.keeping_) return;
      // The copy only spares a second read: without room for it, the
      // entry is read again should it be stored.
      bool kept = writer.kept_.size() + size <= STORED_COPY_LIMIT;
      if (kept) {
        try {
          writer.kept_.insert(writer.kept_.end(), data, data + size);
        } catch (const std::bad_alloc&) {
          kept = false;
        }
      }
      if (!kept) {
        writer.keeping_ = false;
        // Swapping with an empty vector releases the memory at once, where clear() would hold on
        // to the capacity for the rest of a long entry.
        std::vector<uint8_t>().swap(writer.kept_);
      }
    }
    bool emit(const uint8_t* data, size_t size) override { return writer.emitData(data, size); }
    Writer& writer;
  } target(*this);
  // A fresh start for each entry; bytes left from an earlier one would end up in this one's stored
  // data.
  kept_.clear();
  keeping_ = keepInput;
  std::string why;
  return Bzip2Spliced(source, level, threads > 1 ? threads : 1, target, &why) || fail(why);
}

// Data that bzip2 cannot shrink (random or already compressed) are kept as
// they are: the stream is taken back and the bytes written in its place,
// from memory when they were kept, else read again. *stored tells whether
// that could be done (else the stream stays); false on a failure.
bool Writer::storeInstead(const EntryPlan& entry, uint64_t dataOffset, bool* stored) {
  *stored = false;
  if (entry.source == nullptr) return true;
  // Input that was kept whole needs no second read. keeping_ is false here when the data outgrew
  // STORED_COPY_LIMIT or memory ran out.
  bool again = !keeping_;
  // The rewind is tried before the sink is cut back, so a source that cannot rewind leaves the
  // finished stream intact and the entry stays bzip2.
  if (again && !entry.source->rewind()) return true;
  if (!sink_.truncate(dataOffset)) return fail("cannot take back an entry's stream");
  *stored = true;
  encodedLength_ = writtenLength_ = 0;
  // Size and checksum were taken from these same bytes during compression and still hold. Only the
  // second read below has to reset them, because encodeStored() adds them up again.
  if (!again) return emitData(kept_.data(), kept_.size());
  fileSize_ = 0;
  checksum_ = CRC_PRESET;
  return encodeStored(entry.source.get());
}

// Appends a zeroed file header, then the data, and finally patches the header over its
// placeholder, as the method, sizes and checksum are settled only after encoding. The header's
// offset is returned in *out along with where the data landed.
bool Writer::writeEntry(const PackagePlan& package, const EntryPlan& entry, EntryLayout* out) {
  QVFileHeader fh;
  std::memset(&fh, 0, sizeof fh);
  if (entry.name.size() > sizeof fh.name || entry.name.find('\0') != std::string::npos)
    return fail("the name " + entry.name + " is longer than 255 characters");
  // The level matters only when this writer compresses; raw data come already encoded.
  if (entry.rawData == nullptr && entry.method == METHOD_BZIP2 && (entry.level < 1 || entry.level > 9))
    return fail("the bzip2 level must be 1 to 9");

  out->headerOffset = sink_.position();
  if (!append(&fh, sizeof fh)) return false;
  out->dataOffset = sink_.position();

  encodedLength_ = writtenLength_ = fileSize_ = 0;
  checksum_ = CRC_PRESET;
  writeLimit_ = entry.truncateDataTo ? *entry.truncateDataTo : UINT64_MAX;
  int16_t method = entry.method;
  bool ok;
  if (entry.rawData != nullptr) {
    std::vector<uint8_t> buf(CHUNK);
    ok = true;
    while (ok) {
      size_t got = 0;
      if (!entry.rawData->read(buf.data(), buf.size(), &got)) ok = fail("cannot read raw entry data");
      else if (got == 0) break;
      else ok = emitData(buf.data(), got);
    }
    // Raw data tell nothing about the unencoded content, so the source is read just for its size
    // and checksum. Without one these stay 0 and the preset, unless the plan overrides them.
    if (ok && entry.source != nullptr) ok = measure(*entry.source);
  } else if (entry.method == METHOD_BZIP2) {
    // A truncated entry always keeps its stream, so its data are not copied for storing either.
    bool mayStore = entry.storeUnlessSmaller && !entry.truncateDataTo;
    ok = encodeBzip2(entry.source.get(), entry.level, entry.threads, mayStore);
    bool stored = false;
    // A stream of equal length counts as no gain: 1000 bytes that compress to 1000 are stored.
    if (ok && mayStore && encodedLength_ >= fileSize_) ok = storeInstead(entry, out->dataOffset, &stored);
    if (stored) method = METHOD_STORED;
    keeping_ = false;
    // Frees up to STORED_COPY_LIMIT bytes before the next entry, which may not need them.
    std::vector<uint8_t>().swap(kept_);
  } else {
    // Stored, and any other method a test asks for: the bytes as they are.
    ok = encodeStored(entry.source.get());
  }
  if (!ok) return false;
  // Checked before the casts to 32-bit header fields. The encoded length is tested, not the
  // written one, because it is what the header states even for a truncated entry.
  if (fileSize_ > 0xFFFFFFFFu || encodedLength_ > LARGEST_POSITION)
    return fail("the entry " + entry.name + " is too big");

  // The layout reports the bytes really present, which for a truncated entry are fewer than the
  // header's compressed size.
  out->dataLength = writtenLength_;
  out->fileSize = entry.fileSize ? *entry.fileSize : static_cast<uint32_t>(fileSize_);
  out->checksum = entry.checksum ? *entry.checksum : checksum_;
  PutU16(fh.magic, entry.magic ? *entry.magic : FILE_HEADER_MAGIC);
  PutI16(fh.method, method);
  PutI16(fh.package, entry.packageField ? *entry.packageField : package.index);
  PutU32(fh.fileSize, out->fileSize);
  PutU32(fh.compressedSize,
         entry.compressedSize ? *entry.compressedSize : static_cast<uint32_t>(encodedLength_));
  PutU32(fh.checksum, out->checksum);
  std::memcpy(fh.name, entry.name.data(), entry.name.size());
  PutU32(fh.timeStamp, entry.timeStamp);
  PutU32(fh.secondTimeStamp, entry.secondTimeStamp);
  return patch(out->headerOffset, &fh, sizeof fh);
}

bool Writer::run() {
  appended_ = plan_.stub != nullptr;
  ArchiveLayout layout;
  if (appended_ && !copySource(*plan_.stub, "the stub")) return false;
  // The blocks start right behind the stub, or at the sink's current position for a plain archive.
  // The position is checked before it is narrowed for the extension.
  uint64_t start = sink_.position();
  if (start > LARGEST_POSITION) return fail("the stub is too big");
  layout.archiveStart = start;
  if (!buildHeader()) return false;
  // Appended archives carry the extension although their leading header says revision 3; plain
  // ones only at revision 4.
  bool withExtension = appended_ || plan_.revision == 4;
  PutU32(ext_.extensionSize, static_cast<uint32_t>(sizeof ext_));
  PutU32(ext_.archiveStart, static_cast<uint32_t>(start));

  if (!append(&header_, sizeof header_)) return false;
  if (withExtension && !append(&ext_, sizeof ext_)) return false;
  layout.scriptOffset = sink_.position();
  layout.scriptLength = scriptStream_.size();
  if (!scriptStream_.empty() && !append(scriptStream_.data(), scriptStream_.size())) return false;
  if (!plan_.extendedData.empty() &&
      !append(plan_.extendedData.data(), plan_.extendedData.size()))
    return false;

  // Package headers now, completed once their runs are written.
  std::vector<QVPackHeader> records(plan_.packages.size());
  // All package headers stand together ahead of the first entry, so each is appended incomplete
  // here and its record kept in memory for the second loop.
  for (size_t p = 0; p < plan_.packages.size(); ++p) {
    const PackagePlan& package = plan_.packages[p];
    QVPackHeader& rec = records[p];
    std::memset(&rec, 0, sizeof rec);
    if (package.entries.size() > MOST_FILES_IN_PACKAGE) return fail("too many entries in a package");
    // A default name uses the package's place in the plan, not its index field, padded to three
    // digits: p = 0 gives Pck001, p = 9 gives Pck010 and p = 99 gives Pck100.
    std::string name = package.name.empty() ? "Pck" + std::string(p + 1 < 100 ? "0" : "") +
                                                  std::string(p + 1 < 10 ? "0" : "") +
                                                  std::to_string(p + 1)
                                            : package.name;
    if (!checkText(name, sizeof rec.name, "a package name")) return false;
    std::memcpy(rec.name, name.data(), name.size());
    PutI16(rec.index, package.index);
    PutI16(rec.fileCount,
           package.fileCount ? *package.fileCount : static_cast<int16_t>(package.entries.size()));
    PackageLayout pl;
    pl.headerOffset = sink_.position();
    layout.packages.push_back(pl);
    if (!append(&rec, sizeof rec)) return false;
  }

  for (size_t p = 0; p < plan_.packages.size(); ++p) {
    const PackagePlan& package = plan_.packages[p];
    QVPackHeader& rec = records[p];
    // Where the package's first file header will stand. For a package without entries, this is
    // where the next package's run begins.
    uint64_t first = sink_.position();
    uint64_t totalSize = 0, totalCompressed = 0;
    for (const EntryPlan& entry : package.entries) {
      EntryLayout el;
      if (!writeEntry(package, entry, &el)) return false;
      // The totals follow the layout: an overridden file size counts as overridden, while the
      // compressed total counts bytes actually written.
      totalSize += el.fileSize;
      totalCompressed += el.dataLength;
      layout.packages[p].entries.push_back(el);
    }
    // Also covers the cast of first below, which cannot lie beyond the current position.
    if (sink_.position() > LARGEST_POSITION) return fail("the archive exceeds 2 GB");
    PutI32(rec.firstFilePosition,
           package.firstFilePosition ? *package.firstFilePosition : static_cast<int32_t>(first));
    PutU32(rec.totalFileSize, static_cast<uint32_t>(totalSize));
    PutU32(rec.totalCompressedSize, static_cast<uint32_t>(totalCompressed));
    if (!patch(layout.packages[p].headerOffset, &rec, sizeof rec)) return false;
  }

  if (appended_ && !plan_.omitTrailer) {
    // The outer remainder turns a full block of padding into none. With an alignment of 512,
    // position 1300 gives 512 - 276 = 236 zeros up to 1536, while position 1536 gives 512 % 512 =
    // 0. The position counts from the sink's start, stub included.
    uint64_t pad = (TRAILER_ALIGNMENT - sink_.position() % TRAILER_ALIGNMENT) % TRAILER_ALIGNMENT;
    if (!appendZeros(pad)) return false;
    layout.trailerOffset = sink_.position();
    // Differs from the leading header only in its revision. The extension behind it repeats the
    // archive start, which leads from the end of the file back to the blocks behind the stub.
    QVArcHeader trailer = header_;
    PutI16(trailer.revision, 4);
    if (!append(&trailer, sizeof trailer) || !append(&ext_, sizeof ext_)) return false;
  }
  if (!plan_.trailingBytes.empty() &&
      !append(plan_.trailingBytes.data(), plan_.trailingBytes.size()))
    return false;
  layout.end = sink_.position();
  // Handed over only on success; after a failure the caller's layout is unchanged.
  if (layout_ != nullptr) *layout_ = std::move(layout);
  return true;
}

}  // namespace

bool WriteArchive(const ArchivePlan& plan, ByteSink& sink, ArchiveLayout* layout,
                  std::string* error) {
  // An old message in the caller's string would otherwise stop fail() from recording a new one.
  if (error != nullptr) error->clear();
  Writer writer(plan, sink, layout, error);
  return writer.run();
}

// Everything not set here keeps its EntryPlan default, such as level 9, one thread and no fallback
// to storing.
EntryPlan EntryOf(const std::string& name, const std::string& bytes, int16_t method) {
  EntryPlan e;
  e.name = name;
  e.method = method;
  e.source = SourceOf(bytes);
  return e;
}

// The name stays empty, so the writer makes up a numbered one.
PackagePlan PackageOf(int16_t index, std::vector<EntryPlan> entries) {
  PackagePlan p;
  p.index = index;
  p.entries = std::move(entries);
  return p;
}

}  // namespace zpwriter
