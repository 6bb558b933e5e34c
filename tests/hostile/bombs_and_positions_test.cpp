// Decompression bombs, positions that point into the archive's own
// headers, backwards or beyond the end, and header counts far larger than
// the file: each gives its documented outcome, writes nothing beyond the
// sizes the headers declare, and keeps memory bounded (the sandbox checks
// the last two for every case).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/hostile/sandbox.h"

namespace zphostile {
namespace {

using zpwriter::ArchiveLayout;
using zpwriter::ArchivePlan;
using zpwriter::EntryPlan;

// Package 1 holds the case's entries; package 2, behind it, one harmless
// file that every case whose catalogue loads must still extract.
ArchivePlan WithBystander(std::vector<EntryPlan> entries) {
  ArchivePlan plan;
  // Cases below rely on this order: changing plan.packages[0] touches the hostile entries,
  // changing plan.packages[1] the bystander's package.
  plan.packages.push_back(Package(1, std::move(entries)));
  plan.packages.push_back(Package(2, {Entry("bystander.txt", "bystander", METHOD_BZIP2)}));
  return plan;
}

// The content really is that many zero bytes, which bzip2 packs into very little. Only the
// header's size is overwritten, so the stream itself is well formed and the mismatch lies in
// fileSize alone.
EntryPlan Bomb(const std::string& name, size_t decoded, uint32_t declared) {
  EntryPlan e = Entry(name, std::string(decoded, '\0'), METHOD_BZIP2);
  e.fileSize = declared;
  return e;
}

// Overwrites four bytes in place, lowest byte first: 0x7FFFFF00 becomes 00 FF FF 7F. The length
// stays the same, so at + 3 must still lie inside the string.
void PutLE32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
}

// The archive is a function, so a case's bytes are built only when its turn comes. If opening
// fails nothing is extracted, and both extract and lands are then empty.
struct Case {
  const char* name;
  std::function<std::string()> archive;
  ResultCode open;
  std::vector<ResultCode> extract;  // per package, when the catalogue loads
  std::map<std::string, std::string> lands;  // target's files afterwards
};

// This is compared with the whole target tree, so it also demands that a refused entry leaves no
// partial file behind.
const std::map<std::string, std::string> BYSTANDER = {{"bystander.txt", "f:bystander"}};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  // --- Decompression bombs -------------------------------------------------
  cases.push_back({"20 MB from a few hundred bytes, 1000 declared",
                   [] { return Write(WithBystander({Bomb("bomb.bin", 20 << 20, 1000)})); },
                   NO_ERROR, {ARCERR_INVALID_DATA, NO_ERROR}, BYSTANDER});
  // The declared size ends exactly on a buffer boundary: one full buffer is still within it, and
  // the excess of the 1048576 decoded bytes starts right after.
  cases.push_back({"one output buffer declared, more decoded",
                   [] { return Write(WithBystander({Bomb("bomb.bin", 1 << 20, EXTRACT_BUFFER_SIZE)})); },
                   NO_ERROR, {ARCERR_INVALID_DATA, NO_ERROR}, BYSTANDER});
  cases.push_back({"stored data far longer than declared",
                   [] {
                     EntryPlan e = Entry("long.bin", Bytes(100000, 1));
                     // Only fileSize shrinks; all 100000 bytes are still stored behind the header.
                     // With no decoder involved, the plain copy has to notice the excess.
                     e.fileSize = 10;
                     return Write(WithBystander({e}));
                   },
                   NO_ERROR, {ARCERR_INVALID_DATA, NO_ERROR}, BYSTANDER});
  cases.push_back({"installation script decoding to far more than its size",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     std::string text(1 << 20, 'A');
                     // The stream is valid bzip2 but yields 1048576 bytes against a scriptSize of
                     // 10. The script is dealt with while opening, so this failure costs the whole
                     // archive, bystander included.
                     plan.rawScript = zpwriter::Bzip2Compress(text.data(), text.size());
                     plan.scriptSize = 10;
                     return Write(plan);
                   },
                   ARCERR_SCRIPT_DECOMPRESS, {}, {}});
  // --- Positions -----------------------------------------------------------
  cases.push_back({"first file at offset 0, the archive header",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // Opening still succeeds; the bad position shows only when package 1 is
                     // extracted. Package 2 has a position of its own and is unaffected.
                     plan.packages[0].firstFilePosition = 0;
                     return Write(plan);
                   },
                   NO_ERROR, {ARCERR_INVALID_DATA, NO_ERROR}, BYSTANDER});
  cases.push_back({"first file at the package headers",
                   [] {
                     // Sources are read once: the layout comes from a first copy.
                     ArchiveLayout layout;
                     Write(WithBystander({Entry("a.txt", "a")}), &layout);
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // The offset taken from the first copy holds for the second because both
                     // plans are alike and the position is a field of fixed width: changing its
                     // value moves nothing else.
                     plan.packages[0].firstFilePosition = static_cast<int32_t>(layout.packages[0].headerOffset);
                     return Write(plan);
                   },
                   NO_ERROR, {ARCERR_INVALID_DATA, NO_ERROR}, BYSTANDER});
  cases.push_back({"second package names the first one's run again",
                   [] {
                     ArchiveLayout layout;
                     Write(WithBystander({Entry("a.txt", "first")}), &layout);
                     ArchivePlan plan = WithBystander({Entry("a.txt", "first")});
                     // Both packages count one file, so each extraction writes a.txt and succeeds,
                     // the second over the first. No package leads to bystander.txt any more,
                     // which is why it is absent from the expected tree.
                     plan.packages[1].firstFilePosition =
                         static_cast<int32_t>(layout.packages[0].entries[0].headerOffset);
                     return Write(plan);
                   },
                   NO_ERROR, {NO_ERROR, NO_ERROR}, {{"a.txt", "f:first"}}});
  cases.push_back({"first file before the start of the file",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // A negative offset from the start of the file cannot be sought to, hence the
                     // seek error and not a read error.
                     plan.packages[0].firstFilePosition = -285;
                     return Write(plan);
                   },
                   ARCERR_SEEK, {}, {}});
  cases.push_back({"first file beyond the end",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // Seeking past the end is allowed, so the failure appears only at the read
                     // that follows. Package 1 is intact, yet one bad package fails the whole
                     // opening.
                     plan.packages[1].firstFilePosition = 1 << 20;
                     return Write(plan);
                   },
                   ARCERR_READ, {}, {}});
  cases.push_back({"last entry's data run beyond the end",
                   [] {
                     ArchivePlan plan;
                     EntryPlan e = Entry("cut.bin", Bytes(5000, 2));
                     // Both sizes claim 1048576 bytes while 5000 are there. They agree with each
                     // other, so the mismatch is not between them and the data simply runs out.
                     // The entry before it stays extracted, and cut.bin leaves nothing.
                     e.fileSize = 1 << 20;
                     e.compressedSize = 1 << 20;
                     plan.packages.push_back(Package(1, {Entry("a.txt", "a"), e}));
                     return Write(plan);
                   },
                   NO_ERROR, {ARCERR_READ}, {{"a.txt", "f:a"}}});
  cases.push_back({"compressed size that wraps the position around",
                   [] {
                     EntryPlan e = Entry("wrap.bin", "x");
                     // Added to a 32-bit position this acts as -256 and would lead backwards. The
                     // entry b.txt behind it matters: its header is found by stepping over this
                     // data, so the wrap is met while opening.
                     e.compressedSize = 0xFFFFFF00u;
                     return Write(WithBystander({e, Entry("b.txt", "b")}));
                   },
                   ARCERR_INVALID_DATA, {}, {}});
  cases.push_back({"trailer leading beyond the end",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     plan.script = "script";
                     plan.stub = zpwriter::SourceOf(std::string(2000, 'S'));
                     std::string bytes = Write(plan);
                     // The field lies 36 bytes before the end of the file. The new value,
                     // 2147483392, is far past a file of a few thousand bytes, so no archive
                     // header is found there.
                     PutLE32(bytes, bytes.size() - 40 + 4, 0x7FFFFF00u);  // the extension's archive start
                     return bytes;
                   },
                   ARCERR_HEADER_NOT_FOUND, {}, {}});
  cases.push_back({"trailer leading into itself",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     plan.script = "script";
                     plan.stub = zpwriter::SourceOf(std::string(2000, 'S'));
                     std::string bytes = Write(plan);
                     // This changes the same field, but to a place inside the file, 1144 bytes
                     // before its end. The 2000 stub bytes keep the subtraction above zero.
                     // Opening gets further than in the case before and fails at the script.
                     PutLE32(bytes, bytes.size() - 40 + 4, static_cast<uint32_t>(bytes.size() - 572 - 572));
                     return bytes;
                   },
                   ARCERR_SCRIPT_DECOMPRESS, {}, {}});
  // --- Counts far larger than the file --------------------------------------
  cases.push_back({"32767 packages in a small file",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // The largest signed 16-bit count, with only two package headers written.
                     // Reading runs off the end of the file, which gives a read error.
                     plan.packageCount = 32767;
                     return Write(plan);
                   },
                   ARCERR_READ, {}, {}});
  cases.push_back({"32767 files in a package of one",
                   [] {
                     ArchivePlan plan;
                     plan.packages.push_back(Package(1, {Entry("a.txt", "a")}));
                     // One file header exists for 32767 claimed, so the catalogue cannot be
                     // completed and even a.txt is not extracted.
                     plan.packages[0].fileCount = 32767;
                     return Write(plan);
                   },
                   ARCERR_READ, {}, {}});
  cases.push_back({"negative package count",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // The expected code differs from the one for 32767 packages: a negative count
                     // is rejected for its value, not by reading until the file ends.
                     plan.packageCount = -1;
                     return Write(plan);
                   },
                   ARCERR_INVALID_DATA, {}, {}});
  cases.push_back({"negative file count",
                   [] {
                     ArchivePlan plan = WithBystander({Entry("a.txt", "a")});
                     // The lowest signed 16-bit value, placed in the second package so that a
                     // valid one comes before it. Opening fails as a whole all the same.
                     plan.packages[1].fileCount = -32768;
                     return Write(plan);
                   },
                   ARCERR_INVALID_DATA, {}, {}});
  return cases;
}

class BombsAndPositions : public Sandbox {};

// All cases share one fixture, and RunBytes adds its own checks on memory, descriptors and the
// outside directory to the three comparisons made here.
TEST_F(BombsAndPositions, EachGivesItsDocumentedOutcome) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Files of the case before would otherwise show up in this one's tree, which is compared in
    // full.
    ClearTarget();
    Result r = RunBytes(c.archive());
    EXPECT_EQ(r.open, c.open);
    EXPECT_EQ(r.extract, c.extract);
    std::map<std::string, std::string> tree = TargetTree();
    EXPECT_EQ(tree, c.lands);
    // The comparisons above do not stop at a mismatch, so a failing case reports all of its
    // differences. The loop then ends, also when the failure came from inside RunBytes.
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace zphostile
