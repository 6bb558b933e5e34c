// The fuzz targets' scratch tree (see fuzz_scratch.h).
#include "fuzz/fuzz_scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zpfuzz {
namespace {

// The expected content of the planted read-only file. The terminating zero is not written, so
// lengths use sizeof KEPT - 1, which is 11.
const char KEPT[] = "kept bytes\n";

[[noreturn]] void Finding(const char* what, const std::string& detail) {
  std::fprintf(stderr, "FINDING: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Deletes without following links: lstat sees a link as itself, so it is unlinked and whatever it
// leads to stays. A path that does not exist is left at once.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = ::opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      ::closedir(d);
      // The names are collected and the directory closed first, so deleting does not disturb the
      // listing and deep nesting holds no descriptors open.
      for (const std::string& n : names) RemoveTree(path + "/" + n);
    }
    ::chmod(path.c_str(), 0700);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// A directory that cannot be opened gives an empty list, the same as an empty one.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Built on the first TheScratch call and not freed, because the exit handler still reads its root.
Scratch* g_scratch = nullptr;

void RemoveScratch() {
  if (g_scratch != nullptr) RemoveTree(g_scratch->root);
}

bool IsPlanted(const std::string& name) {
  return name == "sub" || name == "link" || name == "planted" || name == "fifo" || name == "kept";
}

}  // namespace

const Scratch& TheScratch() {
  if (g_scratch != nullptr) return *g_scratch;
  const char* base = std::getenv("TMPDIR");
  struct stat st;
  if (base == nullptr || *base == '\0') base = ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/zpfuzz.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) Finding("set-up", "mkdtemp failed");
  g_scratch = new Scratch;
  Scratch& s = *g_scratch;
  s.root = buf.data();
  s.input = s.root + "/input";
  s.outside = s.root + "/outside";
  s.target = s.root + "/target";
  s.sub = s.target + "/sub";
  // Link targets are relative to the directory holding the link, so both lead to the sibling
  // "outside". Nothing exists at outside/planted, so a file created through that link would show
  // up in the otherwise empty directory.
  bool ok = ::mkdir(s.outside.c_str(), 0700) == 0 && ::mkdir(s.target.c_str(), 0700) == 0 &&
            ::mkdir(s.sub.c_str(), 0700) == 0 &&
            ::symlink("../outside", (s.target + "/link").c_str()) == 0 &&
            ::symlink("../outside/planted", (s.target + "/planted").c_str()) == 0 &&
            ::mkfifo((s.target + "/fifo").c_str(), 0600) == 0;
  // Mode 0444 governs later opens; the descriptor that creates the file can still write its
  // content.
  int fd = ::open((s.target + "/kept").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
  ok = ok && fd != -1 && ::write(fd, KEPT, sizeof KEPT - 1) == static_cast<ssize_t>(sizeof KEPT - 1);
  if (fd != -1) ::close(fd);
  if (!ok) Finding("set-up", "cannot build the scratch tree in " + s.root);
  // Registered once, since later calls return early. Finding aborts, which runs no exit handlers,
  // so the tree then remains on disk.
  std::atexit(RemoveScratch);
  return s;
}

// Truncation keeps a shorter input from ending in the tail of the previous one.
void WriteInput(const unsigned char* data, size_t size) {
  const Scratch& s = TheScratch();
  int fd = ::open(s.input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd == -1) Finding("set-up", "cannot write the input file");
  size_t done = 0;
  while (done < size) {
    // One write may take only part of the data, so the loop continues from what was accepted.
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) Finding("set-up", "cannot write the input file");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// dup takes the lowest free number, so a leak shifts the result: with 0 to 2 open it gives 3, and
// 4 once something holds 3.
int LowestFreeDescriptor() {
  int fd = ::dup(0);
  if (fd != -1) ::close(fd);
  return fd;
}

// Expects the value LowestFreeDescriptor gave before the run, with everything the run opened
// closed again. The checks come before the cleaning, which would remove evidence.
void CheckAndClean(int descriptorBefore) {
  const Scratch& s = TheScratch();
  int after = LowestFreeDescriptor();
  if (after != descriptorBefore)
    Finding("descriptor left open", std::to_string(descriptorBefore) + " -> " + std::to_string(after));
  std::vector<std::string> escaped = Names(s.outside);
  if (!escaped.empty()) Finding("written outside the target directory", escaped.front());

  struct stat st;
  if (::lstat((s.target + "/link").c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    Finding("planted link replaced", "link");
  if (::lstat((s.target + "/planted").c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    Finding("planted link replaced", "planted");
  if (::lstat((s.target + "/fifo").c_str(), &st) != 0 || !S_ISFIFO(st.st_mode))
    Finding("planted FIFO replaced", "fifo");
  char buf[64] = {};
  // O_NOFOLLOW makes a link put in the file's place fail to open, leaving n at -1, which counts as
  // a change.
  int fd = ::open((s.target + "/kept").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  ssize_t n = fd == -1 ? -1 : ::read(fd, buf, sizeof buf);
  if (fd != -1) ::close(fd);
  if (n != static_cast<ssize_t>(sizeof KEPT - 1) || std::memcmp(buf, KEPT, sizeof KEPT - 1) != 0)
    Finding("read-only file changed", "kept");

  // Planted entries stay, so the next input meets the same tree without a rebuild; "sub" is kept
  // but emptied below.
  for (const std::string& n2 : Names(s.target))
    if (!IsPlanted(n2)) RemoveTree(s.target + "/" + n2);
  for (const std::string& n2 : Names(s.sub)) RemoveTree(s.sub + "/" + n2);
}

}  // namespace zpfuzz
