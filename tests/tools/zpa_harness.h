// Running the built zpa on trees and archives that the tests make: the
// process runner, generated file trees, the JSON listing, and archives made
// by the archive writer for comparison.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/writer/writer.h"
#include "tests/support/scratch.h"

namespace zpatest {

// Runs build/bin/zpa with `args` in `dir` (bounded wait, stdin /dev/null,
// output captured, so standard error is no terminal).
zpint::RunResult Zpa(const std::vector<std::string>& args, const std::string& dir);
// The same with more environment variables (for example SOURCE_DATE_EPOCH).
zpint::RunResult ZpaWith(const std::vector<std::string>& args, const std::string& dir,
                         const std::map<std::string, std::string>& extraEnv);
// Runs `command` with /bin/sh in `dir`, with zpa's path in $ZPA (for pipes).
zpint::RunResult ZpaShell(const std::string& command, const std::string& dir);

// One file of a generated tree.
struct TreeFile {
  std::string path;  // relative host path, '/'-separated
  std::string bytes;
  uint32_t modified;
};

// Sizes that matter to the reader: empty, around the extraction buffer of
// 24576 bytes and its multiples, and random ones.
std::vector<TreeFile> GenerateFiles(uint32_t seed, int count, const std::string& namePrefix = "");

// Writes the files below `root`, each with its modification time.
void WriteTree(const std::string& root, const std::vector<TreeFile>& files);

// The stored name of a relative host path (backslash separators).
std::string StoredName(const std::string& path);

// The parsed output of `zpa list --json`; fails the test when it is not.
nlohmann::json ListJson(const std::string& archive, const std::string& dir);

// Flips every bit of the byte at `offset` of the file.
void FlipByte(const std::string& path, uint64_t offset);

std::string Bytes(const std::vector<uint8_t>& v);
std::vector<uint8_t> Vec(const std::string& s);

// What zpa writes into the creator fields without --creator.
zpwriter::ArchivePlan DefaultHeaderPlan();

// Entries for `files` as zpa stores them: sorted by stored name, with both
// time stamps set to the modification time.
std::vector<zpwriter::EntryPlan> SortedEntries(const std::vector<TreeFile>& files,
                                               int16_t method, int level);

std::string WriteWithWriter(const zpwriter::ArchivePlan& plan);

}  // namespace zpatest
