// extractPackage: which files an extraction leaves, for good, damaged and
// hostile entries, and the result it gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using zpwriter::ArchiveLayout;
using zpwriter::ArchivePlan;
using zpwriter::EntryPlan;

// Collects the outcomes the archive reports.
class Outcomes : public EntryObserver {
 public:
  // Holds copies of the outcome's fields, so a test can look at them after the walk and after the
  // archive is closed.
  struct Seen {
    std::string path;
    bool extracted;
    EntryFailure reason;
    int bzip2Code;
    ResultCode code;
  };
  // Appends one record per call, so the position in `seen` is the order in which the entries were
  // walked. Tests rely on this when they index with seen.at(1) for the second entry.
  void entryDone(const QVFileHeader&, const EntryOutcome& o) override {
    seen.push_back({o.path, o.extracted, o.reason, o.bzip2Code, o.code});
  }
  std::vector<Seen> seen;
};

class Extract : public ArchiveTest {
 protected:
  // Writes, opens and extracts package `index`; the result of the
  // extraction.
  ResultCode run(const ArchivePlan& plan, int16_t index = 1, ArchiveLayout* layout = nullptr) {
    std::string path = writeArchive(plan, "x.zpa", layout);
    QVArchive archive;
    archive.setEntryObserver(&outcomes);
    ResultCode rc = archive.openArchive(path.c_str());
    EXPECT_EQ(rc, NO_ERROR);
    // The counters start again after openArchive, so the sizes and calls a test reads afterwards
    // belong to the extraction alone.
    faults_.ResetCallCounts();
    if (rc == NO_ERROR) rc = archive.extractPackage(index);
    // Whatever the result, the last output file must have been closed again; a failure path that
    // kept its descriptor would show here.
    EXPECT_EQ(archive.outputHandle(), -1);
    archive.closeArchive();
    return rc;
  }
  // Data reads and writes of the extraction (file header reads left out).
  std::vector<unsigned> dataReads() const {
    std::vector<unsigned> r;
    // The filter goes by size alone, so a data read of exactly FILE_HEADER_SIZE bytes would be
    // dropped too. Cases that compare dataReads() must use piece sizes that differ from it.
    for (unsigned s : faults_.readSizes())
      if (s != FILE_HEADER_SIZE) r.push_back(s);
    return r;
  }
  // Not cleared by run(), so outcomes of several runs add up. A test that calls run() in a loop
  // and indexes into `seen` clears it before each round.
  Outcomes outcomes;
};

TEST_F(Extract, WritesEveryFileOfThePackageAndOnlyThat) {
  ArchivePlan plan;
  plan.packages.push_back(Package(2, {Entry("other.txt", "not this one")}));
  plan.packages.push_back(Package(1, {Entry("a.txt", "first"), Entry("b.bin", SampleBytes(100000), METHOD_STORED),
                                      Entry("c.txt", SampleBytes(300000, 9), METHOD_BZIP2)}));
  // A duplicate index: the lookup takes the first package with index 1 and stops there. Taking
  // both would overwrite a.txt with the later content and report four outcomes instead of three.
  plan.packages.push_back(Package(1, {Entry("a.txt", "the second package of index 1")}));
  EXPECT_EQ(run(plan), NO_ERROR);
  EXPECT_EQ(readFile("a.txt"), "first");
  EXPECT_EQ(readFile("b.bin"), SampleBytes(100000));
  EXPECT_EQ(readFile("c.txt"), SampleBytes(300000, 9));
  EXPECT_FALSE(exists("other.txt"));
  ASSERT_EQ(outcomes.seen.size(), 3u);
  for (const auto& s : outcomes.seen) EXPECT_TRUE(s.extracted) << s.path;
}

TEST_F(Extract, UnknownIndexOrEmptyCatalogueFindsNothing) {
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {Entry("a.txt", "a")}));
  EXPECT_EQ(run(plan, 30000), ARCERR_PACKAGE_NOT_FOUND);
  // An archive without packages still opens with NO_ERROR, which run() checks; it is the lookup in
  // the empty catalogue that fails.
  EXPECT_EQ(run(ArchivePlan(), 1), ARCERR_PACKAGE_NOT_FOUND);
  EXPECT_FALSE(exists("a.txt"));
  EXPECT_TRUE(outcomes.seen.empty());
}

TEST_F(Extract, MissingDirectoryFailsOnlyItsEntry) {
  ArchivePlan plan;
  plan.packages.push_back(
      Package(1, {Entry("one.txt", "1"), Entry("nodir\\two.txt", "2"), Entry("three.txt", "3")}));
  // A file that cannot be created does not end the walk: three.txt is still written. The result
  // remembers the failure and carries that entry's code, not a general one.
  EXPECT_EQ(run(plan), ERROR_PATH_NOT_FOUND) << "the failed entry's own cause";
  EXPECT_EQ(outcomes.seen.at(1).code, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(readFile("one.txt"), "1");
  EXPECT_EQ(readFile("three.txt"), "3");
  // Extraction creates no directories, so a name with a directory part needs that directory to
  // exist beforehand.
  EXPECT_FALSE(exists("nodir"));
  EXPECT_EQ(outcomes.seen.at(1).reason, EntryFailure::CANNOT_CREATE);
}

TEST_F(Extract, ExistingFileIsReplacedButReadOnlyFileIsKept) {
  // The old content is 25 bytes and the new one 3, so an overwrite that did not cut the file would
  // leave 22 old bytes at its end.
  writeFile("shrink.txt", "a much longer old content");
  writeFile("locked.txt", "keep me");
  // Only the file is write-protected, not its directory. Removing the file and creating it anew
  // would therefore succeed and lose "keep me"; the checks below rule that way out.
  ASSERT_EQ(chmod(pathOf("locked.txt").c_str(), 0444), 0);
  // Made beforehand because extraction would not create it. The backslash in the archive's name
  // becomes the host's separator, so the entry lands in sub/x.txt.
  makeDir("sub");
  ArchivePlan plan;
  plan.packages.push_back(
      Package(1, {Entry("shrink.txt", "new"), Entry("locked.txt", "overwritten"), Entry("sub\\x.txt", "x")}));
  EXPECT_EQ(run(plan), ERROR_ACCESS_DENIED);
  EXPECT_EQ(outcomes.seen.at(1).reason, EntryFailure::CANNOT_CREATE);
  EXPECT_EQ(readFile("shrink.txt"), "new");
  EXPECT_EQ(readFile("locked.txt"), "keep me");
  EXPECT_EQ(readFile("sub/x.txt"), "x");
}

TEST_F(Extract, UnknownMethodStopsAndLeavesNoFileForIt) {
  ArchivePlan plan;
  EntryPlan odd = Entry("odd.txt", "method two");
  odd.method = 2;
  plan.packages.push_back(Package(1, {Entry("a.txt", "a"), Entry("b.txt", "b"), odd, Entry("d.txt", "d")}));
  // Unlike a file that cannot be created, an unknown method ends the walk: a.txt and b.txt stay,
  // and d.txt is never reached although it is sound.
  EXPECT_EQ(run(plan), ARCERR_UNKNOWN_METHOD);
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_TRUE(exists("b.txt"));
  EXPECT_FALSE(exists("odd.txt"));
  EXPECT_FALSE(exists("d.txt"));
  // The entry that stops the walk is still reported before the stop, so it is the last outcome
  // seen.
  EXPECT_EQ(outcomes.seen.back().reason, EntryFailure::UNKNOWN_METHOD);
}

TEST_F(Extract, BadMagicOrUnreadableHeaderStops) {
  ArchivePlan plan;
  EntryPlan bad = Entry("b.txt", "b");
  // Loading the catalogue does not check this field, since run() expects openArchive to succeed.
  // The wrong value is met only when the walk reaches the entry, and it ends the walk there.
  bad.magic = 0x12F0;
  plan.packages.push_back(Package(1, {Entry("a.txt", "a"), bad, Entry("c.txt", "c")}));
  EXPECT_EQ(run(plan), ARCERR_INVALID_DATA);
  EXPECT_TRUE(exists("a.txt"));
  EXPECT_FALSE(exists("b.txt"));
  EXPECT_FALSE(exists("c.txt"));
}

// Stored entries go through one buffer of at most 256 KiB.
TEST_F(Extract, StoredEntriesMoveInBufferSizedPieces) {
  constexpr unsigned PIECE = STORED_PIECE_SIZE;
  struct Case {
    size_t size;
    // Expected sizes of the reads and of the writes alike, in order. PIECE + 1 bytes move as PIECE
    // and then 1, an exact PIECE is followed by no empty call, and a size of 0 makes no data call
    // at all.
    std::vector<unsigned> pieces;
  } cases[] = {{0, {}},
               {24577, {24577}},
               {PIECE, {PIECE}},
               {PIECE + 1, {PIECE, 1}},
               {2 * PIECE + 10848, {PIECE, PIECE, 10848}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ArchivePlan plan;
    plan.packages.push_back(Package(1, {Entry("s.bin", SampleBytes(c.size), METHOD_STORED)}));
    EXPECT_EQ(run(plan), NO_ERROR);
    EXPECT_EQ(readFile("s.bin"), SampleBytes(c.size));
    EXPECT_EQ(dataReads(), c.pieces);
    EXPECT_EQ(faults_.writeSizes(), c.pieces);
  }
}

TEST_F(Extract, EmptyBzip2DataGiveAnEmptyFile) {
  ArchivePlan plan;
  EntryPlan e = Entry("empty.txt", "");
  // Replaces the compressed data with no bytes at all, not even an empty bzip2 stream. The
  // header's size and checksum still describe empty content, so the entry counts as extracted.
  e.rawData = zpwriter::SourceOf(std::string());
  plan.packages.push_back(Package(1, {e}));
  EXPECT_EQ(run(plan), NO_ERROR);
  EXPECT_EQ(readFile("empty.txt"), "");
}

// The data routines' results are judged against the header: a file that is
// short, long or different is never left behind as extracted, and the next
// entry is read from where the header says it starts.
TEST_F(Extract, DamagedEntriesLeaveNoFileAndTheNextOneFollows) {
  const std::string content = SampleBytes(200000, 4);
  // Compressed once and captured by reference in the cases below; a case that alters bytes works
  // on its own copy, so later cases start from the good stream.
  std::vector<uint8_t> stream = zpwriter::Bzip2Compress(content.data(), content.size());
  struct Case {
    const char* what;
    // Changes one entry plan after Entry() has filled it from good content, so that header and
    // data disagree in just the way the case names.
    std::function<void(EntryPlan&)> damage;
    EntryFailure reason;
    // libbz2 checks a block's check value only after handing out its bytes,
    // so damage inside a block may show as output beyond the file size.
    bool orTooLong = false;
  } cases[] = {
      {"checksum differs", [](EntryPlan& e) { e.checksum = 0x12345678; }, EntryFailure::CHECKSUM_MISMATCH},
      {"file size larger", [](EntryPlan& e) { e.fileSize = 200001; }, EntryFailure::SIZE_MISMATCH},
      {"file size smaller", [](EntryPlan& e) { e.fileSize = 199999; }, EntryFailure::SIZE_MISMATCH},
      {"stored, file size smaller",
       [](EntryPlan& e) { e.method = METHOD_STORED; e.fileSize = 10; }, EntryFailure::SIZE_MISMATCH},
      {"stream cut short",
       [&](EntryPlan& e) {
         // The first 5000 bytes decode without complaint and the input then runs out. That is
         // judged by the output being short of 200000 bytes, hence SIZE_MISMATCH and not
         // DECODE_FAILED.
         e.rawData = zpwriter::SourceOf(std::vector<uint8_t>(stream.begin(), stream.begin() + 5000));
       },
       EntryFailure::SIZE_MISMATCH},
      {"stream corrupt in the middle",
       [&](EntryPlan& e) {
         std::vector<uint8_t> s = stream;
         // XOR with a nonzero value changes each of the 64 bytes for certain. The stream keeps its
         // length and its opening bytes, so decoding starts normally and fails inside.
         for (size_t i = s.size() / 2; i < s.size() / 2 + 64; ++i) s[i] ^= 0x5A;
         e.rawData = zpwriter::SourceOf(s);
       },
       EntryFailure::DECODE_FAILED, true},
      {"not bzip2 at all",
       [](EntryPlan& e) { e.rawData = zpwriter::SourceOf(std::string("plain text, no stream")); },
       EntryFailure::DECODE_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outcomes.seen.clear();
    EntryPlan damaged = Entry("damaged.txt", content);
    c.damage(damaged);
    ArchivePlan plan;
    plan.packages.push_back(Package(1, {damaged, Entry("next.txt", "next")}));
    // The damage does not stop the walk, but it does decide the result, even though the entry
    // after it comes out whole.
    EXPECT_EQ(run(plan), ARCERR_INVALID_DATA) << "damaged data";
    EXPECT_FALSE(exists("damaged.txt"));
    EXPECT_EQ(readFile("next.txt"), "next");
    ASSERT_EQ(outcomes.seen.size(), 2u);
    EXPECT_FALSE(outcomes.seen[0].extracted);
    // Where `orTooLong` is set, both DECODE_FAILED and SIZE_MISMATCH are accepted; in the other
    // cases the reason must match exactly.
    if (!(c.orTooLong && outcomes.seen[0].reason == EntryFailure::SIZE_MISMATCH)) {
      EXPECT_EQ(outcomes.seen[0].reason, c.reason);
    }
    EXPECT_TRUE(outcomes.seen[1].extracted);
    // Removed so that the next case cannot pass on a file left by this one. The assertion also
    // stops the loop if the file was not there.
    ASSERT_EQ(unlink(pathOf("next.txt").c_str()), 0);
  }
}

// Bytes inside the compressed size behind the stream's end are padding:
// the entry is judged by its size and checksum, whether the stream ends
// inside a read chunk or exactly at its end.
TEST_F(Extract, PaddingBehindTheStreamIsNotData) {
  const std::string content = SampleBytes(200000, 4);
  std::vector<uint8_t> stream = zpwriter::Bzip2Compress(content.data(), content.size());
  // The header's file size and checksum come from `content`, so only the compressed size grows by
  // these 20 bytes.
  stream.insert(stream.end(), 20, 'j');
  EntryPlan padded = Entry("padded.txt", content);
  padded.rawData = zpwriter::SourceOf(stream);
  EntryPlan atChunkEnd;
  // The stream fills two read chunks exactly, so the 300 padding bytes would come only with a
  // third read. A decoder fed that read after its stream had ended must not take them for damage.
  ASSERT_TRUE(zpwriter::PaddedStreamEntry("chunk.bin", 2 * EXTRACT_BUFFER_SIZE,
                                          std::vector<uint8_t>(300, 'p'), &atChunkEnd));
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {padded, atChunkEnd, Entry("next.txt", "next")}));
  EXPECT_EQ(run(plan), NO_ERROR);
  EXPECT_EQ(readFile("padded.txt"), content);
  EXPECT_EQ(readFile("next.txt"), "next");
  ASSERT_EQ(outcomes.seen.size(), 3u);
  for (const auto& o : outcomes.seen) EXPECT_TRUE(o.extracted) << o.path;
}

// A stream that ends exactly where a read chunk ends, with a whole entry
// hidden in the padding behind it: every walk goes on at the next header
// by the compressed size, so the catalogue, verification and extraction
// all see the entries the package declares, never the hidden one.
TEST_F(Extract, EntryHiddenInPaddingIsNeverWalked) {
  // A complete entry, header and data, so a walk that strayed into the padding would find
  // something it could extract instead of failing on noise.
  std::vector<uint8_t> hidden = zpwriter::EntryImage(Entry("TESMOR.EXE", "planted"), 1);
  ASSERT_FALSE(hidden.empty());
  EntryPlan first;
  // After one full read the file position is exactly on the hidden entry's first byte. A walk that
  // read its next header from the current position, without seeking, would pick it up.
  ASSERT_TRUE(zpwriter::PaddedStreamEntry("first.bin", EXTRACT_BUFFER_SIZE, hidden, &first));
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {first, Entry("last.txt", "last")}));
  std::string path = writeArchive(plan);
  QVArchive archive;
  archive.setEntryObserver(&outcomes);
  ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  std::vector<std::string> catalogue;
  for (auto it = archive.fileList().begin(); it != archive.fileList().end(); ++it)
    catalogue.push_back((*it)->fileEntry->name);
  EXPECT_EQ(catalogue, (std::vector<std::string>{"first.bin", "last.txt"}));
  // Both walks use the same open archive, so the second also shows that it does not depend on
  // where the first left the file position.
  for (bool writing : {false, true}) {
    SCOPED_TRACE(writing ? "extract" : "verify");
    outcomes.seen.clear();
    EXPECT_EQ(writing ? archive.extractPackage(1) : archive.verifyPackage(1), NO_ERROR);
    std::vector<std::string> walked;
    for (const auto& o : outcomes.seen) {
      walked.push_back(o.path);
      EXPECT_TRUE(o.extracted) << o.path;
    }
    // Comparing with the catalogue ties the two views together: each walk must report the same
    // names in the same order as loading found them.
    EXPECT_EQ(walked, catalogue);
  }
  archive.closeArchive();
  EXPECT_FALSE(exists("TESMOR.EXE"));
  EXPECT_TRUE(exists("first.bin"));
  EXPECT_EQ(readFile("last.txt"), "last");
}

TEST_F(Extract, CorruptStreamReportsLibbz2sCode) {
  ArchivePlan plan;
  EntryPlan e = Entry("bad.txt", "x");
  // "BZh9" is a valid bzip2 stream start, so libbz2 accepts the signature and fails on what
  // follows, where a block should begin.
  e.rawData = zpwriter::SourceOf(std::string("BZh9 and then nonsense follows here"));
  plan.packages.push_back(Package(1, {e}));
  EXPECT_EQ(run(plan), ARCERR_INVALID_DATA);
  ASSERT_EQ(outcomes.seen.size(), 1u);
  // libbz2's error codes are negative, while its progress codes such as BZ_OK and BZ_STREAM_END
  // are not.
  EXPECT_LT(outcomes.seen[0].bzip2Code, 0);
}

// An entry whose data claim far more than the header's file size is cut off
// after the first buffer: nothing reaches the disk.
TEST_F(Extract, OversizedOutputStopsBeforeWriting) {
  const std::string big(4 << 20, 'z');
  EntryPlan e = Entry("bomb.txt", big);
  // The data decode to 4194304 bytes against a declared 100. The excess has to be noticed between
  // decoding and writing, since even the first buffer must not be written.
  e.fileSize = 100;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e}));
  EXPECT_EQ(run(plan), ARCERR_INVALID_DATA);
  EXPECT_TRUE(faults_.writeSizes().empty());
  EXPECT_FALSE(exists("bomb.txt"));
}

// measureEntry, asked by an observer in the middle of the walk, tells the
// real length of a damaged entry's data, up to its cap, and leaves the walk
// where it was: the next entry still comes out whole.
TEST_F(Extract, AnEntrysRealLengthIsMeasuredWithoutDisturbingTheWalk) {
  class Measuring final : public EntryObserver {
   public:
    explicit Measuring(QVArchive* a) : archive(a) {}
    void entryDone(const QVFileHeader& h, const EntryOutcome& o) override {
      if (o.extracted) return;
      // The first cap, 1073741824, lies far above both real lengths and the second, 5000, below
      // them, so each failed entry yields one uncapped and one capped answer.
      for (uint32_t cap : {1u << 30, 5000u})
        lengths.push_back(archive->measureEntry(h, dataPositions[lengths.size() / 2], cap));
    }
    QVArchive* archive;
    // Where each entry's data begin, in package order. Two lengths are pushed per failed entry, so
    // lengths.size() / 2 is 0 for the first two calls and 1 for the next two. This holds only
    // while the failing entries come first in the package.
    std::vector<int64_t> dataPositions;
    std::vector<int64_t> lengths;
  };
  EntryPlan bzip2 = Entry("long.txt", SampleBytes(300000, 4));
  bzip2.fileSize = 100;
  EntryPlan stored = Entry("long.bin", SampleBytes(7000, 5), METHOD_STORED);
  stored.fileSize = 10;
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {bzip2, stored, Entry("after.txt", SampleBytes(90000, 6))}));
  ArchiveLayout layout;
  std::string path = writeArchive(plan, "m.zpa", &layout);
  QVArchive archive;
  Measuring measuring(&archive);
  // Must be filled before the extraction, because the observer looks positions up during the walk.
  for (const auto& e : layout.packages[0].entries) measuring.dataPositions.push_back(int64_t(e.dataOffset));
  ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  archive.setEntryObserver(&measuring);
  EXPECT_EQ(archive.extractPackage(1), ARCERR_INVALID_DATA);
  // bzip2: every byte, then the cap; stored: the data's length, whatever the cap.
  EXPECT_EQ(measuring.lengths, (std::vector<int64_t>{300000, 5000, 7000, 7000}));
  EXPECT_EQ(readFile("after.txt"), SampleBytes(90000, 6));
  archive.closeArchive();
}

TEST_F(Extract, HostileNamesAndPrefixesAreRefused) {
  // The prefix goes in front of every name, so an unsafe prefix fails both
  // entries of the package.
  struct Case {
    // Joined to the name without a separator: "sub" and "a.txt" give suba.txt, while "out\" gives
    // out/a.txt. Only a whole ".." component is refused, so ..name.txt passes, but dir\..\x.txt
    // fails even though it would stay inside the directory.
    const char* prefix;
    const char* name;
    const char* written;  // host path below the directory, or null
  } cases[] = {
      {"", "..\\up.txt", nullptr},      {"", "\\rooted.txt", nullptr},
      {"", "/rooted.txt", nullptr},     {"", "C:drive.txt", nullptr},
      {"", "a\\..\\..\\up.txt", nullptr}, {"", "a/../b.txt", nullptr},
      {"..\\", "a.txt", nullptr},       {"\\tmp\\", "a.txt", nullptr},
      {"D:", "a.txt", nullptr},         {"sub", "a.txt", "suba.txt"},
      {"out\\", "a.txt", "out/a.txt"},  {"", "..name.txt", "..name.txt"},
      {"", "dir\\..\\x.txt", nullptr},
  };
  makeDir("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.name);
    outcomes.seen.clear();
    ArchivePlan plan;
    plan.pathPrefix = c.prefix;
    plan.packages.push_back(Package(1, {Entry(c.name, "hostile"), Entry("safe.txt", "safe")}));
    bool prefixSafe = c.prefix[0] == '\0' || c.written != nullptr;
    EXPECT_EQ(run(plan), c.written != nullptr && prefixSafe ? NO_ERROR : ARCERR_INVALID_DATA);
    ASSERT_EQ(outcomes.seen.size(), 2u);
    if (c.written != nullptr) {
      EXPECT_EQ(readFile(c.written), "hostile");
    }
    EXPECT_EQ(outcomes.seen[0].extracted, c.written != nullptr);
    if (!outcomes.seen[0].extracted) {
      EXPECT_EQ(outcomes.seen[0].reason, EntryFailure::UNSAFE_NAME);
    }
    EXPECT_EQ(outcomes.seen[1].extracted, prefixSafe);
  }
  EXPECT_FALSE(exists("../up.txt"));
}

TEST_F(Extract, OutputPathLongerThan255Fails) {
  ArchivePlan plan;
  // The limit counts prefix and name together: 200 + 55 = 255 characters fit, 200 + 56 = 256 do
  // not.
  plan.pathPrefix = std::string(200, 'p');
  plan.packages.push_back(Package(1, {Entry(std::string(55, 'n'), "fits"), Entry(std::string(56, 'n'), "too long")}));
  EXPECT_EQ(run(plan), ARCERR_INVALID_DATA);
  ASSERT_EQ(outcomes.seen.size(), 2u);
  EXPECT_TRUE(outcomes.seen[0].extracted);
  // The reason matters: the length is refused as such, not reported as a file the system could not
  // create.
  EXPECT_EQ(outcomes.seen[1].reason, EntryFailure::NAME_TOO_LONG);
  EXPECT_FALSE(exists(std::string(200, 'p') + std::string(56, 'n')));
}

TEST_F(Extract, PlantedSymbolicLinksDoNotRedirectTheWrite) {
  makeDir("outside");
  writeFile("outside/victim.txt", "untouched");
  // One link stands in place of the file itself, the next in place of a directory on the way, so
  // both the last component and those before it must be checked.
  ASSERT_EQ(symlink(pathOf("outside/victim.txt").c_str(), pathOf("link.txt").c_str()), 0);
  ASSERT_EQ(symlink(pathOf("outside").c_str(), pathOf("dirlink").c_str()), 0);
  ArchivePlan plan;
  // Three ways out: through the file link, to an existing file behind the directory link, and to a
  // new file behind it. The fourth entry shows that the walk goes on.
  plan.packages.push_back(Package(1, {Entry("link.txt", "evil"), Entry("dirlink\\victim.txt", "evil"),
                                      Entry("dirlink\\new.txt", "evil"), Entry("ok.txt", "ok")}));
  EXPECT_EQ(run(plan), ERROR_ACCESS_DENIED);
  EXPECT_EQ(readFile("outside/victim.txt"), "untouched");
  EXPECT_FALSE(exists("outside/new.txt"));
  EXPECT_EQ(readFile("ok.txt"), "ok");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(outcomes.seen.at(i).reason, EntryFailure::CANNOT_CREATE);
}

// An entry made by the bzip2 program itself extracts byte for byte.
TEST_F(Extract, EntryCompressedByTheBzip2ProgramExtractsExactly) {
  std::string content = SampleBytes(150000, 11);
  writeFile("plain.dat", content);
  // The time limit keeps a hanging program from blocking the test run. The paths stand in single
  // quotes for the shell, so the test directory's path must not contain one.
  std::string cmd = std::string("timeout 30 ") + ZP_BZIP2_PROGRAM + " -c -9 < '" + pathOf("plain.dat") +
                    "' > '" + pathOf("plain.dat.bz2") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::optional<std::string> stream = readFile("plain.dat.bz2");
  ASSERT_TRUE(stream.has_value());
  // With the original gone, the content compared at the end can only come from the extraction.
  ASSERT_EQ(unlink(pathOf("plain.dat").c_str()), 0);
  EntryPlan e = Entry("plain.dat", content);  // gives size and checksum
  e.rawData = zpwriter::SourceOf(*stream);
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {e}));
  EXPECT_EQ(run(plan), NO_ERROR);
  EXPECT_EQ(readFile("plain.dat"), content);
}

// Failed writes (a full disk) and reads fail their entry, which leaves no
// file; the extraction goes on or stops with a listed code.
TEST_F(Extract, FailedWritesAndReadsLeaveNoPartialFile) {
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {Entry("big.txt", SampleBytes(120000, 2)),
                                      Entry("stored.bin", SampleBytes(70000, 3), METHOD_STORED),
                                      Entry("last.txt", "last")}));
  std::string path = writeArchive(plan, "f.zpa");
  for (const char* call : {"write", "read", "malloc", "open", "lseek", "close"}) {
    // Fails the first call of this kind, then the second, and so on, each in a fresh run. The
    // first run in which no fault fires has passed beyond the last call, and it must be a full
    // success.
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(::testing::Message() << "call " << call << " n " << n);
      // Files of the previous round would falsify the comparison of exists() with `extracted`.
      for (const char* f : {"big.txt", "stored.bin", "last.txt"}) unlink(pathOf(f).c_str());
      Outcomes seen;
      ResultCode rc;
      {
        QVArchive archive;
        ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
        archive.setEntryObserver(&seen);
        // Armed only after openArchive and cleared before closeArchive, so n counts the
        // extraction's own calls.
        faults_.FailNth(call, n);
        rc = archive.extractPackage(1);
        faults_.ClearFaults();
        archive.closeArchive();
      }
      bool fired = faults_.FaultFired();
      // Checked after the inner scope, because the archive may hold memory until it is destroyed.
      EXPECT_EQ(faults_.liveBlocks(), 0u);
      // A stop, or the first failed entry's own code; 0 only when all went well.
      const Outcomes::Seen* firstFailed = nullptr;
      for (const auto& s : seen.seen)
        if (!s.extracted && firstFailed == nullptr) firstFailed = &s;
      // A failed read or seek can end the walk without being the first failed entry's code, so
      // these two results are left out of the comparison.
      if (rc != ARCERR_READ && rc != ARCERR_SEEK) {
        EXPECT_EQ(rc, firstFailed != nullptr ? firstFailed->code : NO_ERROR);
      }
      if (firstFailed != nullptr) {
        EXPECT_NE(rc, NO_ERROR);
      }
      for (const auto& s : seen.seen) EXPECT_EQ(exists(s.path), s.extracted) << s.path;
      if (!fired) {
        EXPECT_EQ(rc, NO_ERROR);
        EXPECT_EQ(seen.seen.size(), 3u);
        break;
      }
      // Ends the loop should the fault keep firing without limit.
      ASSERT_LT(n, 200u);
    }
  }
}

TEST_F(Extract, ClosedArchiveFailsAtTheFirstSeek) {
  ArchivePlan plan;
  plan.packages.push_back(Package(1, {Entry("a.txt", "a")}));
  std::string path = writeArchive(plan);
  QVArchive archive;
  ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  EXPECT_EQ(archive.closeArchive(), NO_ERROR);
  EXPECT_EQ(archive.archiveHandle(), -1);
  // ARCERR_SEEK and not ARCERR_PACKAGE_NOT_FOUND: closing keeps the catalogue loaded, so the
  // package is found and the failure comes from the missing handle.
  EXPECT_EQ(archive.extractPackage(1), ARCERR_SEEK);
  EXPECT_FALSE(exists("a.txt"));

  QVArchive never;
  // Closing an archive that was never opened is no error.
  EXPECT_EQ(never.closeArchive(), NO_ERROR);
  EXPECT_EQ(never.archiveHandle(), -1);
}

TEST_F(Extract, AppendedArchiveUsesAbsolutePositions) {
  ArchivePlan plan;
  // With 40000 bytes in front, a position counted from the archive's own start would miss each
  // header by that much.
  plan.stub = zpwriter::SourceOf(SampleBytes(40000, 8));
  plan.script = "s";
  plan.packages.push_back(Package(30000, {Entry("TESMOR.EXE", SampleBytes(50000, 6)), Entry("b.dll", "b")}));
  EXPECT_EQ(run(plan, 30000), NO_ERROR);
  EXPECT_EQ(readFile("TESMOR.EXE"), SampleBytes(50000, 6));
  EXPECT_EQ(readFile("b.dll"), "b");
}

// Verifying decodes and checks every entry like extraction but writes
// nothing.
TEST_F(Extract, VerifyChecksWithoutWriting) {
  ArchivePlan plan;
  EntryPlan bad = Entry("bad.txt", SampleBytes(30000));
  bad.checksum = 1;
  plan.packages.push_back(Package(1, {Entry("good.txt", SampleBytes(90000)), bad,
                                      Entry("..\\evil.txt", "e"), Entry("stored", "s", METHOD_STORED)}));
  std::string path = writeArchive(plan);
  QVArchive archive;
  archive.setEntryObserver(&outcomes);
  ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
  // Reset after openArchive, whose own open call would otherwise be counted below.
  faults_.ResetCallCounts();
  EXPECT_EQ(archive.verifyPackage(1), ARCERR_INVALID_DATA);
  EXPECT_EQ(faults_.CallsCounted("open"), 0u);
  EXPECT_EQ(faults_.CallsCounted("write"), 0u);
  ASSERT_EQ(outcomes.seen.size(), 4u);
  EXPECT_TRUE(outcomes.seen[0].extracted);
  EXPECT_EQ(outcomes.seen[1].reason, EntryFailure::CHECKSUM_MISMATCH);
  // The name is checked here too, although no file would be created from it.
  EXPECT_EQ(outcomes.seen[2].reason, EntryFailure::UNSAFE_NAME);
  EXPECT_TRUE(outcomes.seen[3].extracted);
  EXPECT_EQ(archive.verifyPackage(9), ARCERR_PACKAGE_NOT_FOUND);
  archive.closeArchive();
  EXPECT_FALSE(exists("good.txt"));
}

}  // namespace
}  // namespace zptest
