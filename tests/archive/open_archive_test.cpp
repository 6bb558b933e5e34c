// openArchive: the catalogue and every loading error over crafted archives,
// the first attempt at the trailer against the scan, and what each costs in
// system calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "archive/archive.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using zpwriter::ArchiveLayout;
using zpwriter::ArchivePlan;
using Bytes = std::vector<uint8_t>;

// The base most cases alter: package 1 with two files and package 2 with one stored file, hence
// the 2 and 3 expected wherever loading completes. Each call returns a new plan, so changes in one
// case do not reach another.
ArchivePlan TwoPackages() {
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {Entry("a.txt", "alpha"), Entry("dir\\b.txt", "beta")}));
  plan.packages.push_back(Package(2, {Entry("c.txt", "gamma", METHOD_STORED)}));
  return plan;
}

// Writes to memory rather than to a file, so that a test can cut or alter the bytes before save(),
// using the offsets the writer put in `layout`.
Bytes Build(const ArchivePlan& plan, ArchiveLayout* layout = nullptr) {
  zpwriter::MemorySink sink;
  std::string error;
  EXPECT_TRUE(zpwriter::WriteArchive(plan, sink, layout, &error)) << error;
  return sink.bytes;
}

class OpenArchive : public ArchiveTest {
 protected:
  std::string save(const Bytes& bytes, const std::string& name = "t.zpa") {
    writeFile(name, std::string(bytes.begin(), bytes.end()));
    return pathOf(name);
  }
  // Reads and seeks made by one openArchive.
  unsigned calls() const { return faults_.CallsCounted("read") + faults_.CallsCounted("lseek"); }
  // Recognises the scan by its large reads. This works only as long as the other reads of a load
  // in these tests stay at 4096 bytes or less.
  bool scanned() const {
    const auto& sizes = faults_.readSizes();
    return std::any_of(sizes.begin(), sizes.end(), [](unsigned s) { return s > 4096; });
  }
};

struct LoadCase {
  const char* what;
  std::function<ArchivePlan()> plan;
  // Runs on the finished bytes, for faults the writer cannot be asked to produce through the plan;
  // the layout says where each part lies.
  std::function<void(Bytes&, const ArchiveLayout&)> damage;  // may be null
  ResultCode expected;
  // What is loaded before an error stays loaded, so these two counts show how far the load came.
  int packages;  // loaded when the call returned
  int files;
};

// All package headers are read before the first file header: an error among the files leaves 2
// packages, an earlier one none. A file counts only once accepted, so a fault in package 2 leaves
// 2 files. In the case past 2^31 - 1, the size 0x7FFFFF00 is 2147483392, only 255 below the limit,
// and the data begin behind a header of 532 bytes, so the next position overflows.
const LoadCase LOAD_CASES[] = {
    {"two packages", TwoPackages, nullptr, NO_ERROR, 2, 3},
    {"revision 0", [] { auto s = TwoPackages(); s.revision = 0; return s; }, nullptr,
     ARCERR_REVISION_TOO_OLD, 0, 0},
    {"revision 2", [] { auto s = TwoPackages(); s.revision = 2; return s; }, nullptr,
     ARCERR_REVISION_TOO_OLD, 0, 0},
    {"revision 5", [] { auto s = TwoPackages(); s.revision = 5; return s; }, nullptr,
     ARCERR_REVISION_UNKNOWN, 0, 0},
    {"revision -1", [] { auto s = TwoPackages(); s.revision = -1; return s; }, nullptr,
     ARCERR_REVISION_UNKNOWN, 0, 0},
    {"script not bzip2",
     [] { auto s = TwoPackages(); s.rawScript = Bytes{'n', 'o', 't', ' ', 'b', 'z'}; s.scriptSize = 8; return s; },
     nullptr, ARCERR_SCRIPT_DECOMPRESS, 0, 0},
    {"script stream cut short",
     [] {
       auto s = TwoPackages();
       std::string text = SampleBytes(5000);
       text.push_back('\0');
       Bytes stream = zpwriter::Bzip2Compress(text.data(), text.size());
       // Half the stream opens as valid bzip2 but cannot deliver the 5001 bytes, terminator
       // included, that the header announces.
       stream.resize(stream.size() / 2);
       s.rawScript = stream;
       s.scriptSize = static_cast<uint16_t>(text.size());
       return s;
     },
     nullptr, ARCERR_SCRIPT_DECOMPRESS, 0, 0},
    {"script longer than its size",
     [] { auto s = TwoPackages(); s.script = SampleBytes(3000); s.scriptSize = 100; return s; },
     nullptr, ARCERR_SCRIPT_DECOMPRESS, 0, 0},
    {"script cut by the end of the file",
     [] { ArchivePlan s; s.script = "install"; return s; },
     [](Bytes& b, const ArchiveLayout& l) { b.resize(l.scriptOffset); }, ARCERR_HEADER_NOT_FOUND, 0, 0},
    {"extended data cut by the end of the file",
     [] { ArchivePlan s; s.extendedDataSize = 100; return s; }, nullptr, ARCERR_HEADER_NOT_FOUND, 0, 0},
    {"negative extended data size",
     [] { auto s = TwoPackages(); s.extendedDataSize = -5; return s; }, nullptr, NO_ERROR, 2, 3},
    {"negative package count",
     [] { auto s = TwoPackages(); s.packageCount = -1; return s; }, nullptr, ARCERR_INVALID_DATA, 0, 0},
    {"package count 0", [] { auto s = TwoPackages(); s.packageCount = 0; return s; }, nullptr, NO_ERROR, 0, 0},
    {"package header missing",
     [] { ArchivePlan s; s.packageCount = 3; return s; }, nullptr, ARCERR_READ, 0, 0},
    {"package header cut short",
     [] { ArchivePlan s; s.packages.push_back(Package(1, {Entry("a", "a")})); return s; },
     [](Bytes& b, const ArchiveLayout& l) { b.resize(l.packages[0].headerOffset + 20); }, ARCERR_READ, 0, 0},
    {"second package has no files",
     [] { auto s = TwoPackages(); s.packages[1].fileCount = 0; return s; }, nullptr, ARCERR_INVALID_DATA, 2, 2},
    {"negative file count",
     [] { auto s = TwoPackages(); s.packages[0].fileCount = -3; return s; }, nullptr, ARCERR_INVALID_DATA, 2, 0},
    {"first file beyond the end",
     [] { auto s = TwoPackages(); s.packages[1].firstFilePosition = 1000000; return s; }, nullptr,
     ARCERR_READ, 2, 2},
    {"negative first-file position",
     [] { auto s = TwoPackages(); s.packages[0].firstFilePosition = -4; return s; }, nullptr,
     ARCERR_SEEK, 2, 0},
    {"file header cut short",
     TwoPackages, [](Bytes& b, const ArchiveLayout& l) { b.resize(l.packages[1].entries[0].headerOffset + 100); },
     ARCERR_READ, 2, 2},
    {"name of 256 characters",
     [] { auto s = TwoPackages(); s.packages[1].entries[0].name = std::string(256, 'n'); return s; },
     nullptr, NO_ERROR, 2, 3},
    {"name of 257 characters",
     [] {
       auto s = TwoPackages();
       // 256 characters fill the field, so the text runs on into the time stamp and ends at the
       // first zero byte there. That makes 257, one more than is accepted.
       s.packages[1].entries[0].name = std::string(256, 'n');
       s.packages[1].entries[0].timeStamp = 0x0000004E;  // one more 'n' behind the field
       return s;
     },
     nullptr, ARCERR_INVALID_DATA, 2, 2},
    {"name without terminator",
     [] { auto s = TwoPackages(); s.packages[0].entries[1].name = std::string(256, 'n'); return s; },
     [](Bytes& b, const ArchiveLayout& l) {
       size_t h = l.packages[0].entries[1].headerOffset;
       // Fills the nine bytes at offsets 276 to 284 of the file header, so that the 256 characters
       // of the name meet no zero byte there. The entry before it is already loaded, which gives
       // the one file expected.
       std::fill(b.begin() + h + 276, b.begin() + h + 285, 'x');
     },
     ARCERR_INVALID_DATA, 2, 1},
    {"bad file magic loads", [] { auto s = TwoPackages(); s.packages[0].entries[1].magic = 0x1234; return s; },
     nullptr, NO_ERROR, 2, 3},
    {"unknown method loads", [] { auto s = TwoPackages(); s.packages[1].entries[0].method = 2; return s; },
     nullptr, NO_ERROR, 2, 3},
    {"position past 2^31 - 1",
     [] { auto s = TwoPackages(); s.packages[0].entries[0].compressedSize = 0x7FFFFF00u; return s; },
     nullptr, ARCERR_INVALID_DATA, 2, 0},
    {"last entry past 2^31 - 1",
     [] { auto s = TwoPackages(); s.packages[1].entries[0].compressedSize = 0xFFFFFFFFu; return s; },
     nullptr, ARCERR_INVALID_DATA, 2, 2},
    {"no header at all", [] { return ArchivePlan(); },
     [](Bytes& b, const ArchiveLayout&) { b.assign(3000, 0x55); }, ARCERR_HEADER_NOT_FOUND, 0, 0},
};

TEST_F(OpenArchive, CatalogueAndErrorTable) {
  for (const LoadCase& c : LOAD_CASES) {
    SCOPED_TRACE(c.what);
    ArchiveLayout layout;
    Bytes bytes = Build(c.plan(), &layout);
    if (c.damage) c.damage(bytes, layout);
    std::string path = save(bytes);
    QVArchive archive;
    EXPECT_EQ(archive.openArchive(path.c_str()), c.expected);
    // A failed load keeps the file open, so the caller has to close it after an error as well as
    // after success.
    EXPECT_NE(archive.archiveHandle(), -1);
    EXPECT_EQ(archive.packageList().count(), c.packages);
    EXPECT_EQ(archive.fileList().count(), c.files);
    archive.closeArchive();
  }
}

TEST_F(OpenArchive, LoadsScriptExtendedDataAndCatalogue) {
  for (int16_t revision : {3, 4}) {
    SCOPED_TRACE(revision);
    ArchivePlan plan = TwoPackages();
    plan.revision = revision;
    plan.script = "install everything";
    // Holds a zero byte in the middle, so the comparison below goes by length; a string comparison
    // would stop after three bytes.
    plan.extendedData = {1, 2, 3, 0, 5};
    plan.pathPrefix = "pre\\";
    std::string path = save(Build(plan));
    QVArchive archive;
    ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
    EXPECT_STREQ(archive.archivePath(), path.c_str());
    ASSERT_NE(archive.scriptText(), nullptr);
    EXPECT_STREQ(archive.scriptText(), "install everything");
    ASSERT_NE(archive.extendedData(), nullptr);
    EXPECT_EQ(Bytes(archive.extendedData(), archive.extendedData() + 5), plan.extendedData);
    // Revision 3 has no extension, and its size must then read as 0 rather than as leftover
    // memory.
    EXPECT_EQ(GetU32(archive.extHeader().extensionSize), revision == 4 ? 40u : 0u);
    std::vector<std::pair<std::string, int16_t>> files;
    for (auto it = archive.fileList().begin(); it != archive.fileList().end(); ++it)
      files.emplace_back((*it)->fileEntry->name, (*it)->fileEntry->packageIndex);
    // The catalogue keeps names as stored: the prefix "pre\" is not joined on and the backslash is
    // not converted. The order is that of the archive.
    std::vector<std::pair<std::string, int16_t>> want = {{"a.txt", 1}, {"dir\\b.txt", 1}, {"c.txt", 2}};
    EXPECT_EQ(files, want);
    auto p = archive.packageList().begin();
    EXPECT_EQ(GetI16((*p)->packageHeader->index), 1);
    EXPECT_EQ(GetI16((*++p)->packageHeader->index), 2);
    archive.closeArchive();
  }
}

TEST_F(OpenArchive, MissingFileGivesOpenError) {
  QVArchive archive;
  EXPECT_EQ(archive.openArchive(pathOf("absent.zpa").c_str()), ARCERR_OPEN);
  // Here no handle remains, unlike after an error in the content, yet the path is remembered all
  // the same.
  EXPECT_EQ(archive.archiveHandle(), -1);
  EXPECT_STREQ(archive.archivePath(), pathOf("absent.zpa").c_str());
}

TEST_F(OpenArchive, RevisionFourHeaderEndingTheFileReadsOnAt532) {
  ArchivePlan plan;
  plan.revision = 4;
  Bytes bytes = Build(plan);
  // Keeps the 532-byte header and cuts off the extension that revision 4 places behind it. The
  // load must take the extension as empty instead of reporting a read error.
  bytes.resize(532);
  std::string path = save(bytes);
  QVArchive archive;
  EXPECT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  EXPECT_EQ(GetU32(archive.extHeader().extensionSize), 0u);
  archive.closeArchive();
}

// The stub puts the archive behind other bytes. Such an archive has two headers: a copy at its
// start with revision 3 and a trailer near the end with revision 4, which lets tests tell from the
// revision which one was used.
ArchivePlan Appended(size_t stubSize) {
  ArchivePlan plan = TwoPackages();
  plan.stub = zpwriter::SourceOf(SampleBytes(stubSize, 3));
  plan.script = "script text";
  plan.extendedData = {9, 8, 7};
  return plan;
}

// The trailer is found at the first attempt also with up to 511 bytes
// behind it: one header read, no scan.
TEST_F(OpenArchive, AppendedArchiveOpensAtItsTrailer) {
  for (size_t extra : {0, 1, 200, 511}) {
    SCOPED_TRACE(extra);
    ArchivePlan plan = Appended(70000);
    plan.trailingBytes.assign(extra, 0xEE);
    std::string path = save(Build(plan));
    faults_.ResetCallCounts();
    QVArchive archive;
    ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
    EXPECT_FALSE(scanned());
    // The first read is the 532-byte header and the second its 40-byte extension; another read of
    // 532 before that would mean a missed attempt.
    EXPECT_EQ(faults_.readSizes().at(0), 532u);
    EXPECT_EQ(faults_.readSizes().at(1), 40u);
    EXPECT_STREQ(archive.scriptText(), "script text");
    EXPECT_EQ(archive.fileList().count(), 3);
    // Equal to the stub's length, so the trailer leads back to the archive's start by a position
    // counted from the start of the file.
    EXPECT_EQ(GetU32(archive.extHeader().archiveStart), 70000u);
    EXPECT_EQ(GetI16(archive.header().revision), 4);
    archive.closeArchive();
  }
}

// What the loading tells an observer: where the header was found, and
// every file header with its package and its position, as the writer laid
// them out.
TEST_F(OpenArchive, TheCatalogueObserverIsToldTheHeaderAndEachFileHeaderWhereTheyLie) {
  struct Told final : CatalogueObserver {
    void archiveHeaderFound(int64_t position) override { header.push_back(position); }
    // Copies the index and the name out of the headers, since the references are only known to be
    // valid during the call.
    void fileHeaderRead(const QVPackHeader& package, const QVFileHeader& h, int64_t position) override {
      files.push_back({GetI16(package.index), std::string(h.name), position});
    }
    struct File {
      int16_t package;
      std::string name;
      int64_t position;
      bool operator==(const File& o) const {
        return package == o.package && name == o.name && position == o.position;
      }
    };
    std::vector<int64_t> header;
    std::vector<File> files;
  };
  struct Case {
    const char* what;
    ArchivePlan plan;
    bool appended;
  };
  Case cases[] = {{"plain", TwoPackages(), false}, {"appended", Appended(70000), true}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveLayout layout;
    std::string path = save(Build(c.plan, &layout));
    Told told;
    QVArchive archive;
    // Has to be set before openArchive, as the reports are made while it loads.
    archive.setCatalogueObserver(&told);
    ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
    // For an appended archive this is the trailer's offset, not the 70000 at which the archive
    // starts.
    EXPECT_EQ(told.header, std::vector<int64_t>{c.appended ? int64_t(layout.trailerOffset) : 0});
    const auto& e = layout.packages;
    std::vector<Told::File> expected = {{1, "a.txt", int64_t(e[0].entries[0].headerOffset)},
                                        {1, "dir\\b.txt", int64_t(e[0].entries[1].headerOffset)},
                                        {2, "c.txt", int64_t(e[1].entries[0].headerOffset)}};
    EXPECT_TRUE(told.files == expected);
    archive.closeArchive();
  }
}

// 512 trailing bytes leave only the start copy, of revision 3, though the
// file is long enough: its trailer counts as damaged.
TEST_F(OpenArchive, AppendedArchiveWithAMovedTrailerFailsAtTheStartCopy) {
  ArchivePlan moved = Appended(5000);
  // One byte more than the 511 that may follow a trailer, so the first attempt misses it.
  moved.trailingBytes.assign(512, 0);
  std::string path = save(Build(moved));
  QVArchive archive;
  EXPECT_EQ(archive.openArchive(path.c_str()), ARCERR_SCRIPT_DECOMPRESS);
  // Revision 3 proves that the start copy was the header used; the trailer would give 4.
  EXPECT_EQ(GetI16(archive.header().revision), 3);
  archive.closeArchive();
}

// A file that ends before its archive does (a download that stopped, a
// missing trailer) is met at the start copy and said to be cut short, with
// the length it should have: exact when the whole catalogue could be read,
// a lower bound otherwise; what could be read stays loaded.
TEST_F(OpenArchive, AppendedArchiveCutShortSaysHowLongItShouldBe) {
  ArchiveLayout layout;
  ArchivePlan plan = Appended(5000);
  // Large enough that a cut 100 bytes into the data of the last entry still falls inside them.
  plan.packages[1].entries[0] = Entry("c.txt", SampleBytes(3000, 4), METHOD_STORED);
  Bytes whole = Build(plan, &layout);
  const uint32_t full = static_cast<uint32_t>(whole.size());
  const uint64_t lastData = layout.packages[1].entries[0].dataOffset;
  struct Case {
    const char* name;
    uint64_t length;
    // With the last file header read, the end of the archive follows from its sizes, even when the
    // data themselves are missing. If the cut falls inside that header, the size of c.txt is
    // unknown and only a lower bound can be given.
    bool exact;    // the catalogue was read whole
    int files;     // file entries loaded
  };
  const Case cases[] = {
      {"cut by 10 bytes", full - 10, true, 3},
      {"cut by 100 bytes", full - 100, true, 3},
      {"without its trailer", layout.trailerOffset, true, 3},
      {"cut inside the last entry's data", lastData + 100, true, 3},
      {"cut inside the last file header", lastData - 100, false, 2},
      {"cut inside the script", layout.scriptOffset + 3, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(c.length));
    std::string path = save(cut);
    QVArchive archive;
    EXPECT_EQ(archive.openArchive(path.c_str()), ARCERR_CUT_SHORT);
    EXPECT_EQ(archive.neededLengthExact(), c.exact);
    if (c.exact)
      EXPECT_EQ(archive.neededLength(), full);
    else
      EXPECT_GT(archive.neededLength(), c.length);
    EXPECT_EQ(archive.fileList().count(), c.files);
    archive.closeArchive();
  }
}

TEST_F(OpenArchive, PlainArchivesOpenThroughTheScanOrTheFirstAttempt) {
  // A few megabytes: the first attempt misses, the scan finds offset 0.
  for (int16_t revision : {3, 4}) {
    ArchivePlan big = TwoPackages();
    big.revision = revision;
    big.script = "big";
    // Stored, so the file really grows by 3145728 bytes whatever the content.
    big.packages[1].entries[0] = Entry("big.bin", SampleBytes(3 << 20, 5), METHOD_STORED);
    std::string path = save(Build(big));
    faults_.ResetCallCounts();
    QVArchive archive;
    EXPECT_EQ(archive.openArchive(path.c_str()), NO_ERROR) << revision;
    EXPECT_TRUE(scanned());
    EXPECT_STREQ(archive.scriptText(), "big");
    archive.closeArchive();
  }
  // Shorter than 1084 bytes: the first attempt is offset 0.
  ArchivePlan small;
  small.packages.push_back(Package(1, {Entry("a", "a", METHOD_STORED)}));
  Bytes bytes = Build(small);
  // Guards the premise of this part: should the writer make the file longer, the first attempt
  // would no longer be at offset 0.
  ASSERT_LT(bytes.size(), 1084u);
  std::string path = save(bytes);
  faults_.ResetCallCounts();
  QVArchive archive;
  EXPECT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  EXPECT_FALSE(scanned());
  archive.closeArchive();
}

// The scan's range ends at offset 199999; block boundaries lose nothing; a
// candidate cut by the end of the file is no header.
TEST_F(OpenArchive, ScanFindsExactlyTheOffsetsOfItsRange) {
  // With no packages, nothing needs to follow the header, so finding it is enough for NO_ERROR and
  // the filler behind it is never read as a catalogue.
  Bytes header = Build(ArchivePlan());  // 532 bytes, package count 0
  struct Case {
    // Several offsets straddle a multiple of 65536: at 65536 - 531 only the header's last byte
    // lies beyond it, and at 131072 - 2 the first two bytes lie before it, which splits the magic
    // itself. The pair 199999 and 200000 marks the end of the range.
    size_t offset;
    size_t fileLength;
    ResultCode expected;
  } cases[] = {{1, 5000, NO_ERROR},
               {65536 - 300, 203532, NO_ERROR},
               {65536 - 531, 203532, NO_ERROR},
               {131072 - 2, 203532, NO_ERROR},
               {199999, 203532, NO_ERROR},
               {200000, 203532, ARCERR_HEADER_NOT_FOUND},
               {4000, 4000 + 531, ARCERR_HEADER_NOT_FOUND}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Bytes file(c.fileLength, 0x33);
    // Copies only what fits: at offset 4000 in a file of 4531 bytes that is 531 of the 532 bytes,
    // a header with its last byte missing.
    std::copy(header.begin(), header.begin() + std::min(header.size(), c.fileLength - c.offset),
              file.begin() + static_cast<long>(c.offset));
    std::string path = save(file);
    QVArchive archive;
    EXPECT_EQ(archive.openArchive(path.c_str()), c.expected);
    archive.closeArchive();
  }
}

TEST_F(OpenArchive, RejectingAFileWithoutHeaderTakesFewCalls) {
  // 0x77 is the magic's first byte, so every offset looks like a beginning. A scan that read or
  // sought once per candidate would need some 200000 calls; reading in large blocks keeps it below
  // 40.
  std::string path = save(Bytes(200 * 1024, 0x77));
  faults_.ResetCallCounts();
  QVArchive archive;
  EXPECT_EQ(archive.openArchive(path.c_str()), ARCERR_HEADER_NOT_FOUND);
  EXPECT_LT(calls(), 40u);
  archive.closeArchive();
}

// Every allocation and every read of a load failed in turn: each run ends in
// success or a listed code, and destroying the object releases all it holds.
TEST_F(OpenArchive, EveryFailedAllocationOrReadEndsCleanly) {
  ArchivePlan plan = Appended(3000);
  std::string path = save(Build(plan));
  for (const char* call : {"malloc", "read", "lseek"}) {
    // Moves the fault on by one call per run until a run ends without reaching it; by then each
    // call of this kind has failed once.
    for (unsigned n = 1;; ++n) {
      ResultCode rc;
      {
        QVArchive archive;
        // Armed after the constructor, so the counting starts with openArchive.
        faults_.FailNth(call, n);
        rc = archive.openArchive(path.c_str());
        archive.closeArchive();
      }
      bool fired = faults_.FaultFired();
      faults_.ClearFaults();
      // Counted once the archive has left its scope, so memory it rightly holds until destruction
      // is not taken for a leak.
      EXPECT_EQ(faults_.liveBlocks(), 0u) << "call " << call << " n " << n;
      if (!fired) {
        EXPECT_EQ(rc, NO_ERROR);
        break;
      }
      // NO_ERROR is allowed even though the fault fired, because a load may get over a failed
      // call; what must not appear is a code outside this list.
      const ResultCode allowed[] = {NO_ERROR, ARCERR_OUT_OF_MEMORY, ARCERR_READ, ARCERR_SEEK,
                                    ARCERR_HEADER_NOT_FOUND, ARCERR_SCRIPT_DECOMPRESS};
      EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), rc), std::end(allowed))
          << "call " << call << " n " << n << " gave " << rc;
      // Ends the loop if the fault never stops firing.
      ASSERT_LT(n, 1000u);
    }
  }
}

}  // namespace
}  // namespace zptest
