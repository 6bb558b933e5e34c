// Property-style round trips over generated trees: whatever zpa create
// writes, list shows exactly, verify passes, and extract gives back the same
// bytes and times; and one flipped byte of any entry's data is caught by
// verify and by extract.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <random>

#include "archive/checksum.h"
#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::TreeFile;
using zpatest::Zpa;

// Seeded random trees go through zpa create, list, verify and extract, and each stage is compared
// with the generated data still held in memory. In RoundTrip the seed also picks store or bzip2,
// the level, the stub and the revision, so a failing parameter brings back the same case. Its
// commands must run in order, since the later ones read the out.zpa that create left. FlippedByte
// builds one good archive, learns from its listing where each entry's data lie, and damages a new
// copy for each byte it tries.
struct GeneratedPackage {
  int16_t index;
  std::string name;  // empty: none given
  std::vector<TreeFile> files;
};

// A random set of packages; the files of package k live in pkg<k>/.
std::vector<GeneratedPackage> GeneratePackages(uint32_t seed) {
  // The standard fixes mt19937's sequence, and % is used instead of a distribution, whose results
  // may differ between libraries. An added draw shifts all the later ones and so changes what each
  // seed stands for.
  std::mt19937 rng(seed);
  static const int16_t INDICES[] = {1, 2, 7, 30000, -3, 32767, -32768, 0};
  int count = 1 + static_cast<int>(rng() % 3);
  std::vector<GeneratedPackage> packages;
  for (int k = 0; k < count; ++k) {
    GeneratedPackage p;
    // At most three neighbouring slots of eight distinct values are taken, so no index occurs
    // twice in an archive: seed 6 with three packages gives -32768, 0 and 1.
    p.index = INDICES[(seed + static_cast<uint32_t>(k)) % 8];
    if (rng() % 2) p.name = "Package" + std::to_string(k);
    // With k below 31 no two packages, even of different seeds, share a generator seed: seed 1
    // uses 31 to 33, seed 2 starts at 62.
    p.files = zpatest::GenerateFiles(seed * 31 + static_cast<uint32_t>(k),
                                     1 + static_cast<int>(rng() % 5));
    packages.push_back(p);
  }
  return packages;
}

// Gives 0 when stat fails, so a missing file shows up as a wrong time and the test goes on.
uint32_t Mtime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint32_t>(st.st_mtime) : 0;
}

class RoundTrip : public ::testing::TestWithParam<uint32_t> {};

TEST_P(RoundTrip, CreateListVerifyExtractGiveBackTheTree) {
  uint32_t seed = GetParam();
  zpint::Scratch s("roundtrip");
  std::vector<GeneratedPackage> packages = GeneratePackages(seed);
  // The moduli mix the options over seeds 1 to 12: odd seeds compress, at levels 2, 4, 6, 8, 1 and
  // 3; seeds 3, 6, 9 and 12 have a stub; revision 3 is left to seeds 1 and 5, as 9 has a stub.
  bool store = seed % 2 == 0;
  int level = 1 + static_cast<int>(seed % 9);
  bool stub = seed % 3 == 0;

  std::vector<std::string> args = {"create", "out.zpa"};
  for (size_t k = 0; k < packages.size(); ++k) {
    std::string dir = "pkg" + std::to_string(k);
    zpatest::WriteTree(s.Path(dir), packages[k].files);
    args.push_back("-p");
    args.push_back(std::to_string(packages[k].index) +
                   (packages[k].name.empty() ? "" : ":" + packages[k].name));
    args.push_back(dir);
  }
  if (store) args.push_back("--store");
  else args.push_back("-" + std::to_string(level));
  if (stub) {
    zpint::WriteFile(s.Path("stub.bin"), std::string(1000 + seed * 7, 'S'));
    args.push_back("--stub");
    args.push_back("stub.bin");
    args.push_back("--no-check");  // a stand-in stub and no runtime package
  } else if (seed % 4 == 1) {
    args.push_back("--revision");
    args.push_back("3");
  }

  zpint::RunResult created = Zpa(args, s.root());
  ASSERT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(created.err, "") << "nothing but errors on a redirected standard error";

  // The listing matches what went in, names sorted.
  nlohmann::json list = zpatest::ListJson("out.zpa", s.root());
  ASSERT_EQ(list["packages"].size(), packages.size());
  // Parsed as (stub || seed % 4 != 1) ? 4 : 3, which mirrors the else-if above: seed 9 has
  // remainder 1 but takes the stub branch, so 4 is expected.
  EXPECT_EQ(list["revision"], stub || seed % 4 != 1 ? 4 : 3);
  for (size_t k = 0; k < packages.size(); ++k) {
    const nlohmann::json& pj = list["packages"][k];
    EXPECT_EQ(pj["index"], packages[k].index);
    if (!packages[k].name.empty()) {
      EXPECT_EQ(pj["name"], packages[k].name);
    }
    std::map<std::string, const TreeFile*> expected;
    // The map's order is the order the listing must have; its pointers lead into `packages`, which
    // must stay unchanged meanwhile.
    for (const TreeFile& f : packages[k].files) expected[zpatest::StoredName(f.path)] = &f;
    // Must be an ASSERT: with more files listed than expected, `it` would run past the end below.
    ASSERT_EQ(pj["files"].size(), expected.size());
    EXPECT_EQ(pj["fileCount"], expected.size());
    auto it = expected.begin();
    for (const nlohmann::json& fj : pj["files"]) {
      const TreeFile& f = *it->second;
      EXPECT_EQ(fj["name"], it->first) << "stored in sorted order";
      EXPECT_EQ(fj["size"], f.bytes.size());
      EXPECT_EQ(fj["checksum"], Checksum(f.bytes.data(), f.bytes.size()));
      EXPECT_EQ(fj["timeStamp"], f.modified);
      // Compressed only where bzip2 made the data smaller.
      if (!store && fj["method"] == 1) {
        EXPECT_LT(fj["compressedSize"], f.bytes.size());
      } else {
        // With --store all entries must come here; without it, those that bzip2 cannot shrink do,
        // such as an empty file.
        EXPECT_EQ(fj["method"], 0);
        EXPECT_EQ(fj["compressedSize"], f.bytes.size());
      }
      ++it;
    }
  }

  zpint::RunResult verified = Zpa({"verify", "out.zpa"}, s.root());
  EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
  EXPECT_NE(verified.out.find("all intact"), std::string::npos) << verified.out;

  zpint::RunResult extracted = Zpa({"extract", "out.zpa", "-C", "x"}, s.root());
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  size_t fileCount = 0;
  // All packages land in the one tree x, without their pkg<k>/, so the count below also needs
  // paths that differ between packages.
  for (const GeneratedPackage& p : packages) {
    for (const TreeFile& f : p.files) {
      std::string path = s.Path("x/" + f.path);
      EXPECT_EQ(zpint::ReadFile(path), f.bytes) << f.path;
      EXPECT_EQ(Mtime(path), f.modified) << f.path;
      ++fileCount;
    }
  }
  size_t onDisk = 0;
  for (const std::string& e : zpint::Tree(s.Path("x"))) {
    struct stat st;
    if (stat(s.Path("x/" + e).c_str(), &st) == 0 && S_ISREG(st.st_mode)) ++onDisk;
  }
  EXPECT_EQ(onDisk, fileCount) << "extract writes the archive's files and nothing else";
}

// Range leaves out its end, so the seeds are 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Range(1u, 13u));

// One archive per method, each entry damaged in turn at its first byte,
// its last byte and one between.
class FlippedByte : public ::testing::TestWithParam<bool> {};

TEST_P(FlippedByte, IsCaughtByVerifyAndByExtract) {
  bool store = GetParam();
  zpint::Scratch s("flip");
  std::vector<TreeFile> files = zpatest::GenerateFiles(store ? 101 : 202, 5);
  zpatest::WriteTree(s.Path("in"), files);
  std::vector<std::string> args = {"create", "good.zpa", "-p", "1", "in"};
  if (store) args.push_back("--store");
  ASSERT_EQ(Zpa(args, s.root()).exitCode, 0);
  std::string good = zpint::ReadFile(s.Path("good.zpa"));
  nlohmann::json list = zpatest::ListJson("good.zpa", s.root());
  const nlohmann::json& entries = list["packages"][0]["files"];

  std::mt19937 rng(store ? 1 : 2);
  int damagedCases = 0;
  for (const nlohmann::json& victim : entries) {
    uint64_t length = victim["compressedSize"];
    // This also keeps length - 1 from wrapping round and % from dividing by zero.
    if (length == 0) continue;  // an empty stored file has no data byte
    uint64_t data = victim["dataOffset"];
    std::string name = victim["name"];
    for (uint64_t at : {uint64_t{0}, length - 1, rng() % length}) {
      SCOPED_TRACE(name + " byte " + std::to_string(at));
      // The counter also names a new target for each case, so no file of an earlier extraction can
      // be mistaken for this one's.
      ++damagedCases;
      // Written afresh from memory, so that exactly one byte differs and damage does not add up.
      zpint::WriteFile(s.Path("bad.zpa"), good);
      zpatest::FlipByte(s.Path("bad.zpa"), data + at);

      zpint::RunResult v = Zpa({"verify", "bad.zpa"}, s.root());
      EXPECT_EQ(v.exitCode, 1) << v.out;
      EXPECT_NE(v.out.find("DAMAGED  package 1  " + name + ": "), std::string::npos) << v.out;
      EXPECT_NE(v.out.find("1 entry damaged"), std::string::npos) << v.out;

      std::string dir = "x" + std::to_string(damagedCases);
      zpint::RunResult x = Zpa({"extract", "bad.zpa", "-C", dir}, s.root());
      EXPECT_EQ(x.exitCode, 1);
      EXPECT_NE(x.err.find("zpa: bad.zpa: " + name + ": "), std::string::npos) << x.err;
      for (const TreeFile& f : files) {
        std::string path = s.Path(dir + "/" + f.path);
        if (zpatest::StoredName(f.path) == name) {
          EXPECT_FALSE(zpint::Exists(path)) << "a damaged entry leaves no file";
        } else {
          EXPECT_EQ(zpint::ReadFile(path), f.bytes) << "the other entries are extracted";
        }
      }
    }
  }
  // Three cases come from each entry with data, so 12 needs four such entries; without this the
  // test could pass having damaged nothing.
  EXPECT_GE(damagedCases, 12);
}

INSTANTIATE_TEST_SUITE_P(Methods, FlippedByte, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Stored") : std::string("Bzip2");
                         });

}  // namespace
