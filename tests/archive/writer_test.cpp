// The writer: the byte layout of plain and appended archives, the fields of
// every record, the file sink and source, and its refusals.
#include <gtest/gtest.h>
#include <bzlib.h>

#include <cstring>
#include <random>

#include "archive/checksum.h"
#include "archive/writer/writer.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using namespace zpwriter;

// Copies the record out with memcpy because records start at unaligned offsets, such as 3333 in
// the appended layout, where reading through a cast pointer would be undefined. There is no bounds
// check: at least sizeof(T) bytes must follow the offset, and T must be trivially copyable.
template <class T>
T RecordAt(const std::vector<uint8_t>& bytes, uint64_t offset) {
  T rec;
  std::memcpy(&rec, bytes.data() + offset, sizeof rec);
  return rec;
}

// `room` is an upper bound on the decompressed length, which bzlib replaces with the real one in
// outSize. A stream that needs more room fails the BZ_OK check. That check is not fatal, so a
// string still comes back and the caller's own comparison runs as well.
std::string Bunzip(const uint8_t* data, size_t size, size_t room) {
  std::string out(room, '\0');
  unsigned outSize = static_cast<unsigned>(room);
  // bzlib declares its source pointer non-const but only reads through it, hence the const_cast.
  int r = BZ2_bzBuffToBuffDecompress(&out[0], &outSize, const_cast<char*>(reinterpret_cast<const char*>(data)),
                                     static_cast<unsigned>(size), 0, 0);
  EXPECT_EQ(r, BZ_OK);
  out.resize(outSize);
  return out;
}

// The plan shared by most layout tests, which hard-code its numbers: two packages, file sizes of
// 70000, 3 and 0 bytes, a script of 8 characters and 2 bytes of extended data. Changing a value
// here means changing the expectations that follow from it.
ArchivePlan Sample() {
  ArchivePlan plan;
  plan.pathPrefix = "app\\";
  plan.creator = "zpa 1.0";
  plan.creatorVendor = "Tesmor Project";
  plan.creatorAddress = "https://tesmor.example.org/";
  plan.script = "copy all";
  plan.extendedData = {0xAA, 0xBB};
  EntryPlan a = Entry("bin\\a.exe", SampleBytes(70000), METHOD_BZIP2);
  a.timeStamp = 1700000000;
  a.secondTimeStamp = 1700000001;
  a.level = 1;
  // Package numbers 30000 and 7 are neither consecutive nor ascending, so a writer that stored the
  // position in the list instead of the given number would be noticed.
  plan.packages.push_back(Package(30000, {a, Entry("b.txt", "bee", METHOD_STORED)}));
  plan.packages.push_back(Package(7, {Entry("c.txt", "")}));
  return plan;
}

TEST(Writer, AppendedLayoutMatchesTheFormat) {
  ArchivePlan plan = Sample();
  // An odd stub length puts the archive at an unaligned offset, so positions that forget to add
  // the archive's start cannot match by accident.
  std::string stub = SampleBytes(3333, 2);
  plan.stub = SourceOf(stub);
  MemorySink sink;
  ArchiveLayout layout;
  std::string error;
  ASSERT_TRUE(WriteArchive(plan, sink, &layout, &error)) << error;
  const auto& b = sink.bytes;

  EXPECT_EQ(std::string(b.begin(), b.begin() + 3333), stub);
  EXPECT_EQ(layout.archiveStart, 3333u);
  auto start = RecordAt<QVArcHeader>(b, 3333);
  // The extension follows the 532-byte header and is 40 bytes long, which gives the 572 used
  // below: the script starts at 3333 + 572 = 3905.
  auto ext = RecordAt<QVArcHeaderExt>(b, 3333 + 532);
  EXPECT_EQ(std::memcmp(start.magic, ARCHIVE_MAGIC, 4), 0);
  EXPECT_EQ(GetI16(start.revision), 3);
  EXPECT_EQ(GetU32(ext.extensionSize), 40u);
  EXPECT_EQ(GetU32(ext.archiveStart), 3333u);
  EXPECT_STREQ(start.pathPrefix, "app\\");
  EXPECT_STREQ(start.creatorVendor, "Tesmor Project");
  EXPECT_EQ(GetI16(start.packageCount), 2);
  EXPECT_EQ(GetU16(start.scriptSize), 9u);  // "copy all" and its zero
  EXPECT_EQ(layout.scriptOffset, 3333u + 572u);
  std::string script = Bunzip(b.data() + layout.scriptOffset, GetU16(start.scriptCompressedSize), 100);
  // The explicit length of 9 takes in the literal's terminating zero; without it the string would
  // end after 8 characters and the comparison would fail.
  EXPECT_EQ(script, std::string("copy all", 9));
  // The extended data start right after the compressed script, so the compressed size is added
  // here, not the 9 bytes of scriptSize. The first package header follows their 2 bytes.
  uint64_t ed = layout.scriptOffset + GetU16(start.scriptCompressedSize);
  EXPECT_EQ(GetI32(start.extendedDataSize), 2);
  EXPECT_EQ(b[ed], 0xAA);
  EXPECT_EQ(layout.packages[0].headerOffset, ed + 2);

  // Trailer: the last 572 bytes, at a multiple of 512, behind zero padding.
  EXPECT_EQ(layout.trailerOffset % 512, 0u);
  EXPECT_EQ(b.size(), layout.trailerOffset + 572);
  uint64_t dataEnd = layout.packages[1].entries[0].dataOffset + layout.packages[1].entries[0].dataLength;
  // Strictly less than 512: data that already end on a multiple of 512 get no padding at all. Data
  // ending at 1025, for instance, would put the trailer at 1536, behind 511 zeros.
  EXPECT_LT(layout.trailerOffset - dataEnd, 512u);
  for (uint64_t i = dataEnd; i < layout.trailerOffset; ++i) ASSERT_EQ(b[i], 0) << i;
  auto trailer = RecordAt<QVArcHeader>(b, layout.trailerOffset);
  EXPECT_EQ(GetI16(trailer.revision), 4);
  // The trailer repeats the leading header except for its revision, 4 instead of 3. Setting it to
  // 3 in this local copy lets one memcmp cover all the other fields; the bytes in the sink stay as
  // written.
  PutI16(trailer.revision, 3);
  EXPECT_EQ(std::memcmp(&trailer, &start, sizeof start), 0);
  EXPECT_EQ(std::memcmp(b.data() + layout.trailerOffset + 532, &ext, sizeof ext), 0);
}

TEST(Writer, PackageAndFileRecordsCarryPositionsSizesAndChecksums) {
  ArchivePlan plan = Sample();
  MemorySink sink;
  ArchiveLayout layout;
  ASSERT_TRUE(WriteArchive(plan, sink, &layout, nullptr));
  const auto& b = sink.bytes;
  auto p0 = RecordAt<QVPackHeader>(b, layout.packages[0].headerOffset);
  EXPECT_EQ(GetI16(p0.index), 30000);
  EXPECT_EQ(GetI16(p0.fileCount), 2);
  EXPECT_STREQ(p0.name, "Pck001");
  EXPECT_EQ(static_cast<uint64_t>(GetI32(p0.firstFilePosition)), layout.packages[0].entries[0].headerOffset);
  // All package headers come before the first file header: the second package's 48-byte header
  // ends where the first package's first file begins.
  EXPECT_EQ(layout.packages[0].entries[0].headerOffset, layout.packages[1].headerOffset + 48);
  // 70000 bytes of a.exe plus the 3 of b.txt. The compressed total below adds the stored entry's 3
  // bytes in the same way.
  EXPECT_EQ(GetU32(p0.totalFileSize), 70003u);

  auto f0 = RecordAt<QVFileHeader>(b, layout.packages[0].entries[0].headerOffset);
  EXPECT_EQ(GetU16(f0.magic), FILE_HEADER_MAGIC);
  EXPECT_EQ(GetI16(f0.method), METHOD_BZIP2);
  EXPECT_EQ(GetI16(f0.package), 30000);
  EXPECT_EQ(GetU32(f0.fileSize), 70000u);
  std::string content = SampleBytes(70000);
  EXPECT_EQ(GetU32(f0.checksum), Checksum(content.data(), content.size()));
  EXPECT_STREQ(f0.name, "bin\\a.exe");
  EXPECT_EQ(GetU32(f0.timeStamp), 1700000000u);
  EXPECT_EQ(GetU32(f0.secondTimeStamp), 1700000001u);
  uint32_t csize = GetU32(f0.compressedSize);
  EXPECT_EQ(Bunzip(b.data() + layout.packages[0].entries[0].dataOffset, csize, 80000), content);
  EXPECT_EQ(GetU32(p0.totalCompressedSize), csize + 3);

  auto f1 = RecordAt<QVFileHeader>(b, layout.packages[0].entries[1].headerOffset);
  // File headers and data alternate without gaps, so each header's position follows from the
  // previous entry's data offset and compressed size.
  EXPECT_EQ(layout.packages[0].entries[1].headerOffset, layout.packages[0].entries[0].dataOffset + csize);
  EXPECT_EQ(GetI16(f1.method), METHOD_STORED);
  EXPECT_EQ(GetU32(f1.compressedSize), 3u);
  EXPECT_EQ(std::string(b.begin() + static_cast<long>(layout.packages[0].entries[1].dataOffset),
                        b.begin() + static_cast<long>(layout.packages[0].entries[1].dataOffset) + 3),
            "bee");
  auto f2 = RecordAt<QVFileHeader>(b, layout.packages[1].entries[0].headerOffset);
  EXPECT_EQ(GetU32(f2.fileSize), 0u);
  // The checksum over no bytes is all ones, not zero.
  EXPECT_EQ(GetU32(f2.checksum), 0xFFFFFFFFu);
}

TEST(Writer, PlainRevisionFourHasAnExtensionAtZero) {
  ArchivePlan plan = Sample();
  plan.revision = 4;
  MemorySink sink;
  ArchiveLayout layout;
  ASSERT_TRUE(WriteArchive(plan, sink, &layout, nullptr));
  auto ext = RecordAt<QVArcHeaderExt>(sink.bytes, 532);
  EXPECT_EQ(GetU32(ext.extensionSize), 40u);
  EXPECT_EQ(GetU32(ext.archiveStart), 0u);
  EXPECT_EQ(layout.scriptOffset, 572u);
  // Without a stub no trailer is written. Offset 0 cannot be mistaken for a real trailer, since
  // the leading header lies there.
  EXPECT_EQ(layout.trailerOffset, 0u);
}

// Only the data are cut: the header still declares 5000 bytes while 100 follow. This yields
// archives that end inside an entry, as the tests of short reads need.
TEST(Writer, TruncationKnobCutsTheDataButNotTheHeader) {
  ArchivePlan plan;
  EntryPlan e = Entry("t.bin", SampleBytes(5000), METHOD_STORED);
  e.truncateDataTo = 100;
  plan.packages.push_back(Package(1, {e}));
  MemorySink sink;
  ArchiveLayout layout;
  ASSERT_TRUE(WriteArchive(plan, sink, &layout, nullptr));
  EXPECT_EQ(layout.packages[0].entries[0].dataLength, 100u);
  EXPECT_EQ(sink.bytes.size(), layout.packages[0].entries[0].dataOffset + 100);
  auto fh = RecordAt<QVFileHeader>(sink.bytes, layout.packages[0].entries[0].headerOffset);
  EXPECT_EQ(GetU32(fh.compressedSize), 5000u);
}

TEST(Writer, RefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    std::function<void(ArchivePlan&)> change;
  } cases[] = {
      {"name of 257", [](ArchivePlan& s) { s.packages[0].entries[0].name = std::string(257, 'n'); }},
      {"prefix of 256", [](ArchivePlan& s) { s.pathPrefix = std::string(256, 'p'); }},
      {"creator of 64", [](ArchivePlan& s) { s.creator = std::string(64, 'c'); }},
      {"level 0", [](ArchivePlan& s) { s.packages[0].entries[0].level = 0; }},
      {"package name of 32", [](ArchivePlan& s) { s.packages[0].name = std::string(32, 'k'); }},
      {"script too long", [](ArchivePlan& s) { s.script = std::string(70000, 's'); }},
  };
  // Every case starts from a fresh Sample() and changes one thing, so the refusal can only come
  // from that change. The script of 70000 equal characters compresses to very little; it is its
  // uncompressed length that exceeds the 16-bit scriptSize.
  for (const Case& c : cases) {
    ArchivePlan plan = Sample();
    c.change(plan);
    MemorySink sink;
    std::string error;
    EXPECT_FALSE(WriteArchive(plan, sink, nullptr, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// The generator's sequence for a given seed is fixed by the C++ standard, and masking its output
// avoids the library-dependent distributions, so the bytes are the same on every platform.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// A source that counts its rewinds, and can refuse them.
class CountingSource final : public ByteSource {
 public:
  CountingSource(const std::string& bytes, bool canRewind) : inner_(bytes), canRewind_(canRewind) {}
  bool read(void* buf, size_t size, size_t* got) override { return inner_.read(buf, size, got); }
  // Counts the request before deciding on it, so a count of 0 means that the writer never asked,
  // not merely that it was refused.
  bool rewind() override {
    ++rewinds;
    return canRewind_ && inner_.rewind();
  }
  int rewinds = 0;

 private:
  MemorySource inner_;
  bool canRewind_;
};

// Entries asked to be stored unless bzip2 shrinks them: random data and the
// empty file come out stored, text compressed, and what follows lies right
// behind the stored bytes. Data up to the kept limit are read once, so a
// source that cannot rewind is stored too; longer ones are read again, and
// a source that cannot rewind then keeps its stream.
TEST(Writer, StoresWhatBzip2CannotShrink) {
  std::string random = RandomBytes(100000, 3), text = SampleBytes(100000);
  // One byte over the limit is the smallest size that makes the writer read the source a second
  // time.
  std::string longer = RandomBytes(STORED_COPY_LIMIT + 1, 4);
  ArchivePlan plan;
  std::vector<EntryPlan> entries = {Entry("random.bin", random),  Entry("text.txt", text),
                                    Entry("empty", ""),           Entry("one-way.bin", ""),
                                    Entry("longer.bin", ""),      Entry("longer-one-way.bin", "")};
  // Replaces the entry's source and hands back a shared pointer, so that the rewinds can still be
  // read after the plan has been written.
  auto counted = [&](size_t i, const std::string& data, bool canRewind) {
    auto source = std::make_shared<CountingSource>(data, canRewind);
    entries[i].source = source;
    return source;
  };
  auto small = counted(0, random, true);
  auto oneWay = counted(3, random, false);
  auto longerSource = counted(4, longer, true);
  counted(5, longer, false);
  for (EntryPlan& e : entries) {
    e.storeUnlessSmaller = true;
    e.level = 1;
  }
  plan.packages.push_back(Package(1, entries));
  MemorySink sink;
  ArchiveLayout layout;
  ASSERT_TRUE(WriteArchive(plan, sink, &layout, nullptr));
  EXPECT_EQ(small->rewinds, 0);
  EXPECT_EQ(oneWay->rewinds, 0);
  EXPECT_EQ(longerSource->rewinds, 1);
  const auto& b = sink.bytes;
  const auto& el = layout.packages[0].entries;
  struct Want {
    int16_t method;
    const std::string* data;
  };
  // A named string, because the table keeps pointers and a temporary would be gone before the loop
  // reads it.
  std::string none;
  const Want want[] = {{METHOD_STORED, &random}, {METHOD_BZIP2, &text},  {METHOD_STORED, &none},
                       {METHOD_STORED, &random}, {METHOD_STORED, &longer}, {METHOD_BZIP2, &longer}};
  const size_t count = sizeof want / sizeof want[0];
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(entries[i].name);
    auto fh = RecordAt<QVFileHeader>(b, el[i].headerOffset);
    EXPECT_EQ(GetI16(fh.method), want[i].method);
    EXPECT_EQ(GetU32(fh.fileSize), want[i].data->size());
    EXPECT_EQ(GetU32(fh.checksum), Checksum(want[i].data->data(), want[i].data->size()));
    EXPECT_EQ(GetU32(fh.compressedSize), el[i].dataLength);
    std::string data(b.begin() + static_cast<long>(el[i].dataOffset),
                     b.begin() + static_cast<long>(el[i].dataOffset + el[i].dataLength));
    if (want[i].method == METHOD_STORED) {
      EXPECT_TRUE(data == *want[i].data);
    } else {
      // Room for one byte more than expected lets a stream that is one byte too long reach the
      // comparison.
      EXPECT_TRUE(Bunzip(b.data() + el[i].dataOffset, el[i].dataLength, want[i].data->size() + 1) ==
                  *want[i].data);
    }
    // Leftovers of a compressed stream that was given up for stored data would push the next
    // header away from this position.
    if (i + 1 < count) {
      EXPECT_EQ(el[i + 1].headerOffset, el[i].dataOffset + el[i].dataLength);
    }
  }
  EXPECT_GT(el[5].dataLength, longer.size()) << "the stream that could not be taken back";
}

class WriterFiles : public ArchiveTest {};

// The file sink patches headers in place; the result equals the memory
// sink's byte for byte.
TEST_F(WriterFiles, FileSinkAndSourceGiveTheSameArchive) {
  std::string content = SampleBytes(3 << 20, 12);
  writeFile("input.bin", content);
  // The random entry is stored after its stream was written: the file
  // sink must take the stream back and end where the memory sink ends.
  std::string random = RandomBytes(300000, 9);
  writeFile("random.bin", random);
  // Builds the same plan for both sinks, differing only in the sources. Each write needs sources
  // of its own, because writing reads them to their end.
  auto make = [&](std::shared_ptr<ByteSource> src, std::shared_ptr<ByteSource> randomSrc) {
    ArchivePlan plan = Sample();
    plan.stub = SourceOf(std::string(1000, 's'));
    plan.packages[1].entries[0].source = src;
    plan.packages[1].entries[0].level = 1;
    EntryPlan r = Entry("random.bin", "");
    r.source = randomSrc;
    r.storeUnlessSmaller = true;
    plan.packages[1].entries.push_back(r);
    return plan;
  };
  MemorySink memory;
  ArchiveLayout layout;
  ASSERT_TRUE(WriteArchive(make(SourceOf(content), SourceOf(random)), memory, &layout, nullptr));
  // Makes sure the random entry really ended up stored; otherwise the comparison below would not
  // exercise taking the stream back.
  EXPECT_EQ(layout.packages[1].entries[1].dataLength, random.size()) << "stored";
  auto file = std::make_shared<FileSource>(pathOf("input.bin"));
  ASSERT_TRUE(file->ok());
  FileSink sink(pathOf("out.zpa"));
  ASSERT_TRUE(sink.ok());
  std::string error;
  ASSERT_TRUE(WriteArchive(make(file, std::make_shared<FileSource>(pathOf("random.bin"))), sink,
                           nullptr, &error))
      << error;
  // Closed before the file is read back, so that everything written has reached it; the result
  // also reports a failure on closing.
  EXPECT_TRUE(sink.close());
  EXPECT_TRUE(readFile("out.zpa") == std::string(memory.bytes.begin(), memory.bytes.end()));

  // Failing to open shows in ok(), not as an exception, and appending to a sink that never opened
  // returns false.
  FileSource missing(pathOf("absent"));
  EXPECT_FALSE(missing.ok());
  FileSink nowhere(pathOf("no/such/dir/x.zpa"));
  EXPECT_FALSE(nowhere.ok());
  EXPECT_FALSE(nowhere.append("x", 1));
}

}  // namespace
}  // namespace zptest
