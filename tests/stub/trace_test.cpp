// The decision trace file: how its lines are written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stub/trace.h"
#include "tests/support/recording_platform.h"

namespace {

// The trace is opened for appending and each line written in one step,
// never after a seek of its own: a second run writing the same file at the
// same time cannot overwrite its lines, nor it theirs.
TEST(Trace, AppendsEachLineInOneStep) {
  zptest::RecordingPlatform p;
  p.SetEnv("TESMOR_STUB_LOG", "C:\\TRACE.LOG");
  p.AddFile("C:\\TRACE.LOG", "another run\n");
  TraceStart();
  Trace("step", "one");
  TraceCode("step", "two", 5);
  TraceEnd();
  EXPECT_EQ(p.FileContents("C:\\TRACE.LOG"), "another run\nstep: one\nstep: two (code 5)\n");
  EXPECT_EQ(p.CallsOf("open"), std::vector<std::string>{"open(\"C:\\TRACE.LOG\", 0x8109, 0x180)"});
  EXPECT_EQ(p.CountOf("lseek"), 0u);
  EXPECT_EQ(p.CountOf("write"), 2u);
}

}  // namespace
