// The choices zpa create offers packagers, each on a small table: how
// entries are encoded (-0 to -9, stored when bzip2 cannot shrink them),
// which files go in (--exclude, -T/--files-from, --null), reproducible
// archives (sorted names, --mtime, SOURCE_DATE_EPOCH), standard output as
// OUT, and how the command line refuses what contradicts itself.
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/zpa_harness.h"

namespace {

using zpatest::Zpa;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// name -> the listing's entry, for one package.
std::map<std::string, nlohmann::json> Entries(const nlohmann::json& list, size_t package = 0) {
  std::map<std::string, nlohmann::json> m;
  for (const nlohmann::json& f : list["packages"][package]["files"]) m[f["name"]] = f;
  return m;
}

TEST(CreateOptions, StoresWhatBzip2CannotShrinkAndTakesTheBlockSize) {
  zpint::Scratch s("create-level");
  zpint::WriteFile(s.Path("in/random.bin"), RandomBytes(200000, 5));
  zpint::WriteFile(s.Path("in/text.txt"), std::string(150000, 'a') + "end\n");
  zpint::WriteFile(s.Path("in/empty"), "");
  struct Case {
    std::vector<std::string> options;
    int textMethod;
    char blockSize;  // of the text's bzip2 stream
  };
  const Case cases[] = {{{}, 1, '9'}, {{"-1"}, 1, '1'}, {{"-5", "--bzip2"}, 1, '5'},
                        {{"-0"}, 0, 0},  {{"--store"}, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("default") : c.options[0]);
    std::vector<std::string> args = {"create", "out.zpa", "-p", "1", "in"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    zpint::RunResult r = Zpa(args, s.root());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto e = Entries(zpatest::ListJson("out.zpa", s.root()));
    EXPECT_EQ(e["random.bin"]["method"], 0) << "random data are stored";
    EXPECT_EQ(e["random.bin"]["compressedSize"], 200000);
    EXPECT_EQ(e["empty"]["method"], 0);
    EXPECT_EQ(e["text.txt"]["method"], c.textMethod);
    if (c.textMethod == 1) {
      size_t offset = e["text.txt"]["dataOffset"];
      EXPECT_EQ(zpint::ReadFile(s.Path("out.zpa")).substr(offset, 4),
                std::string("BZh") + c.blockSize);
    }
    EXPECT_EQ(Zpa({"verify", "out.zpa"}, s.root()).exitCode, 0);
  }
}

}  // namespace
