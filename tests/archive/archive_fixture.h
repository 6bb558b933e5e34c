// The archive suites' fixture: the host's files behind the fault double as
// the current platform, a fresh temporary directory as the current
// directory, and small helpers to write archives and look at what an
// extraction left.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "archive/writer/writer.h"
#include "platform/platform.h"
#include "platform/posix/files/host_files.h"
#include "tests/support/archive_plans.h"
#include "tests/support/fault_files.h"
#include "tests/support/scratch_dir.h"

namespace zptest {

class ArchiveTest : public ::testing::Test {
 protected:
  ArchiveTest();
  void SetUp() override;
  void TearDown() override;

  // Host path of `name` inside the temporary directory.
  std::string pathOf(const std::string& name) const { return dir_ + "/" + name; }
  // Writes the archive to `name` in the temporary directory (failing the
  // test on a writer error) and returns its host path.
  std::string writeArchive(const zpwriter::ArchivePlan& plan, const std::string& name = "test.zpa",
                           zpwriter::ArchiveLayout* layout = nullptr);
  void writeFile(const std::string& name, const std::string& bytes);
  std::optional<std::string> readFile(const std::string& name) const;
  bool exists(const std::string& name) const;
  void makeDir(const std::string& name);

  ScratchDir scratch_{"zparc"};
  posixhost::HostFiles host_;
  FaultFiles faults_;
  platform::Platform platform_;
  platform::Platform* previous_ = nullptr;
  const std::string dir_;
};

}  // namespace zptest
