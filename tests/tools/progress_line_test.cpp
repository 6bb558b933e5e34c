// The progress line fits the terminal: never as wide as it (the last column
// would wrap), the bar given up first, then the rate and the time left.
#include <gtest/gtest.h>

#include "tools/zpa/progress.h"

namespace {

TEST(ProgressLine, FitsEveryWidthAndGivesUpTheBarFirst) {
  const uint64_t total = 64800000, done = 27500000;
  struct Case {
    int width;
    bool bar, timing;
  };
  const Case cases[] = {{200, true, true}, {80, true, true}, {70, true, true},
                        {60, false, true}, {35, false, false}, {12, false, false},
                        {1, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    std::string line = zpa::ProgressLine("extract", done, total, 2.0, c.width);
    EXPECT_LT(line.size(), static_cast<size_t>(std::max(c.width, 1))) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find('[') != std::string::npos, c.bar) << line;
    EXPECT_EQ(line.find("13.8 MB/s  0:03 left") != std::string::npos, c.timing) << line;
    if (c.width >= 35) {
      EXPECT_EQ(line.rfind("extract  42% ", 0), 0u) << line;
    }
  }
  EXPECT_NE(zpa::ProgressLine("verify", total, total, 2.0, 200).find("[" + std::string(40, '#') + "]"),
            std::string::npos)
      << "the bar is at most 40 wide and full at the end";
  EXPECT_EQ(zpa::ProgressLine("verify", 0, total, 0.1, 80).find("left"), std::string::npos)
      << "no rate before there is one";
}

}  // namespace
