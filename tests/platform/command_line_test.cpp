// Splitting an argument string into argv as the OS/2 C runtime does.
#include <gtest/gtest.h>

#include "platform/posix/process/command_line.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLineTest, SplitsAsTheTableSays) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"-I -S D:\\DOWNLOAD\\SETUP.EXE", {"-I", "-S", "D:\\DOWNLOAD\\SETUP.EXE"}},
      {"  a \t b  ", {"a", "b"}},
      {"-I -S -dD:\\TOOLS\\INST D:\\DOWNLOAD\\SETUP.EXE",
       {"-I", "-S", "-dD:\\TOOLS\\INST", "D:\\DOWNLOAD\\SETUP.EXE"}},
      // a quoted path with blanks is one argument, without its quotes
      {"-I \"D:\\MY FILES\\SETUP.EXE\"", {"-I", "D:\\MY FILES\\SETUP.EXE"}},
      // an unquoted -d value with blanks falls apart at them
      {"-I -dD:\\MY TOOLS\\INST D:\\S.EXE", {"-I", "-dD:\\MY", "TOOLS\\INST", "D:\\S.EXE"}},
      {"-d\"C:\\A B\"\\C", {"-dC:\\A B\\C"}},  // quotes inside an argument
      {"C:\\DIR\\ x", {"C:\\DIR\\", "x"}},     // a backslash is an ordinary character
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed quote", {"unclosed quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(posixhost::SplitCommandLine(c.line), c.args) << c.line;
  EXPECT_EQ(posixhost::SplitCommandLine(nullptr), Args{});
}

}  // namespace
