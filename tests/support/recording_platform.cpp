// The recording double (see recording_platform.h): the record, the fault
// rules and the in-memory file system; the operations of each facility in
// recording_files.cpp, _profile, _process, _sessions and _windows.
#include "tests/support/recording_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/support/recording_internal.h"

namespace zptest {

using namespace recording;

namespace {

// The answer for an operation the double does not record: a test failure
// that names it, and a zero result.
template <class... Args>
void Ignore(const Args&...) {}

template <class Result>
Result Unscripted(const char* name) {
  // ADD_FAILURE is non-fatal, so the caller goes on with the zero result. For an APIRET operation
  // that is NO_ERROR, so the code under test carries on as after a successful call although the
  // test has already failed.
  ADD_FAILURE() << "the recording platform has no answer for " << name
                << ": give it one in the tests/support/recording_*.cpp of its facility";
  return Result();
}

// The operation lists expand this once per operation. `args` arrives with its own parentheses, so
// `Ignore args` becomes a call that uses every parameter and keeps unused-parameter warnings away.
// Because of `override`, an entry that does not match the interface's signature fails to compile.
#define ZP_UNSCRIPTED(result, name, params, args) \
  result name params override {                   \
    Ignore args;                                  \
    return Unscripted<result>(#name);             \
  }
struct UnscriptedFiles final : platform::Files {
  ZP_FILES_OPERATIONS(ZP_UNSCRIPTED)
};
struct UnscriptedProfile final : platform::Profile {
  ZP_PROFILE_OPERATIONS(ZP_UNSCRIPTED)
};
struct UnscriptedProcess final : platform::Process {
  ZP_PROCESS_OPERATIONS(ZP_UNSCRIPTED)
};
struct UnscriptedSessions final : platform::Sessions {
  ZP_SESSIONS_OPERATIONS(ZP_UNSCRIPTED)
};
struct UnscriptedMessages final : platform::Messages {
  ZP_MESSAGES_OPERATIONS(ZP_UNSCRIPTED)
};
struct UnscriptedWindows final : platform::Windows {
  ZP_WINDOWS_OPERATIONS(ZP_UNSCRIPTED)
};
#undef ZP_UNSCRIPTED

// One instance serves every RecordingPlatform, whose forwarding bases are given the addresses of
// these members, so it has to outlive them all.
struct UnscriptedPlatform {
  UnscriptedFiles files;
  UnscriptedProfile profile;
  UnscriptedProcess process;
  UnscriptedSessions sessions;
  UnscriptedMessages messages;
  UnscriptedWindows windows;
} unscripted;

}  // namespace

RecordingPlatform::RecordingPlatform()
    : ForwardingFiles(&unscripted.files),
      ForwardingProfile(&unscripted.profile),
      ForwardingProcess(&unscripted.process),
      ForwardingSessions(&unscripted.sessions),
      ForwardingMessages(&unscripted.messages),
      ForwardingWindows(&unscripted.windows) {
  // The in-class initializers have run by now, so this is the default 4242; a test can assign
  // `pid` only after construction.
  pib_.pib_ulpid = pid;
  pib_.pib_hmte = 77;
  tib_.tib_ordinal = 1;
  // A drive's root is stored as the empty string, not as a backslash, because Normalize puts its
  // own backslash after this value.
  currentDir_['C'] = "";
  dirs_["C:\\"] = "C:\\";
  // The same object six times, each converted to a different interface base.
  platform_ = {this, this, this, this, this, this};
  previous_ = platform::SetCurrent(&platform_);
}

// The order matters: threads still running may call the platform, so they are joined before the
// previous one is restored and before the leftover blocks are freed. The lock is not held while
// joining, since a thread in a recorded call needs it to finish.
RecordingPlatform::~RecordingPlatform() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  platform::SetCurrent(previous_);
  for (void* b : blocks_) std::free(b);
}

// --- Record and faults ----------------------------------------------------------

RecordingPlatform::RecordedCall RecordingPlatform::Begin(const std::string& line,
                                                         const char* faultName) {
  // The lock moves out to the caller inside the returned object. The mutex is not recursive, so an
  // operation must let that object go before it runs a callback or uses a public method that
  // locks, such as Calls or AddFile.
  RecordedCall call{std::unique_lock<std::mutex>(lock_)};
  // Recorded before the fault is decided, so a call that fails by plan is in the record too.
  Record(line);
  if (faultName != nullptr) call.faulted = Faulted(faultName, &call.code);
  return call;
}

void RecordingPlatform::Record(const std::string& line) { calls_.push_back(line); }

std::vector<std::string> RecordingPlatform::Calls() const {
  std::lock_guard<std::mutex> g(lock_);
  return calls_;
}

std::vector<std::string> RecordingPlatform::CallsOf(const std::string& name) const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  // The parenthesis is part of the comparison, so "DosOpen" does not also pick up "DosOpenQueue(".
  for (const std::string& c : calls_)
    if (c.compare(0, name.size() + 1, name + "(") == 0) out.push_back(c);
  return out;
}

size_t RecordingPlatform::CountOf(const std::string& name) const { return CallsOf(name).size(); }

std::vector<std::string> RecordingPlatform::SystemCalls() const {
  // Matched from the start of the line and with the parenthesis, so "open(" leaves "DosOpen(" in
  // the result.
  static const char* const rtlNames[] = {"open(",       "read(",  "write(",  "lseek(",  "tell(",
                                         "filelength(", "close(", "unlink(", "malloc(", "free("};
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> out;
  for (const std::string& c : calls_) {
    bool rtl = false;
    for (const char* n : rtlNames) rtl = rtl || c.compare(0, std::strlen(n), n) == 0;
    if (!rtl) out.push_back(c);
  }
  return out;
}

void RecordingPlatform::ClearCalls() {
  std::lock_guard<std::mutex> g(lock_);
  calls_.clear();
}

// --- The in-memory file system ------------------------------------------------------

// "D:\A\B" (case kept) from any OS/2 path relative to the current drive and
// directory; "D:\" for a root.
std::string RecordingPlatform::Normalize(const std::string& path) const {
  std::string s = path;
  std::replace(s.begin(), s.end(), '/', '\\');
  char drive = currentDrive_;
  if (s.size() >= 2 && s[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    s = s.substr(2);
  }
  // "D:X" is relative to D's own current directory, not to the current drive's. With "\TMP"
  // current on C, "a/b" becomes "\TMP\a\b" here and "C:\TMP\a\b" in the end. A drive with no entry
  // counts as being at its root.
  if (s.empty() || s[0] != '\\') {
    auto it = currentDir_.find(drive);
    s = (it != currentDir_.end() ? it->second : std::string()) + "\\" + s;
  }
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = s.find('\\', i);
    if (j == std::string::npos) j = s.size();
    std::string part = s.substr(i, j - i);
    // At the root there is nothing to drop, so "C:\..\A" gives "C:\A".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out(1, drive);
  out += ":\\";
  // Separators go only between parts, so a trailing backslash is left on a root alone; ParentKey
  // and the size checks against 3 rely on this.
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
  return out;
}

std::string RecordingPlatform::Key(const std::string& path) const { return Upper(Normalize(path)); }

// Takes any normalized path, upper-cased or not. "C:\TMP\A" has its last backslash at 6 and gives
// "C:\TMP"; "C:\A" has it at 2 and gives "C:\" with the backslash kept. A root is its own parent.
std::string RecordingPlatform::ParentKey(const std::string& key) const {
  size_t slash = key.find_last_of('\\');
  if (slash <= 2) return key.substr(0, 3);
  return key.substr(0, slash);
}

bool RecordingPlatform::ParentExists(const std::string& key) const {
  return dirs_.count(ParentKey(key)) != 0;
}

void RecordingPlatform::MakeDirs(const std::string& normalized) {
  std::string key = Upper(normalized);
  if (dirs_.count(key)) return;
  // Parents go in first, and the recursion ends at a known directory or at a root. "D:\A\B" adds
  // "D:\", "D:\A" and "D:\A\B". An existing directory keeps its earlier spelling.
  if (key.size() > 3) MakeDirs(ParentKey(normalized));
  dirs_[key] = normalized;
}

APIRET RecordingPlatform::MissingCode(const std::string& key) const {
  return ParentExists(key) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

void RecordingPlatform::AddFile(const std::string& path, const std::string& bytes) {
  std::lock_guard<std::mutex> g(lock_);
  std::string full = Normalize(path);
  MakeDirs(ParentKey(full));
  // Replaces an entry whose name differs only in case, both bytes and spelling.
  files_[Upper(full)] = File{full, bytes};
}

void RecordingPlatform::AddDir(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  MakeDirs(Normalize(path));
}

bool RecordingPlatform::FileExists(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  return files_.count(Key(path)) != 0;
}

bool RecordingPlatform::DirExists(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  return dirs_.count(Key(path)) != 0;
}

// A missing file and an empty one both give an empty string; FileExists tells them apart.
std::string RecordingPlatform::FileContents(const std::string& path) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = files_.find(Key(path));
  return it == files_.end() ? std::string() : it->second.bytes;
}

std::vector<std::string> RecordingPlatform::FilesIn(const std::string& dir) const {
  std::lock_guard<std::mutex> g(lock_);
  std::string key = Key(dir);
  std::vector<std::string> out;
  for (const auto& f : files_)
    if (ParentKey(f.first) == key) out.push_back(LastComponent(f.second.path));
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  return out;
}

int RecordingPlatform::OpenFileCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(open_.size());
}

void RecordingPlatform::SetCurrentDirectory(const std::string& path) {
  std::lock_guard<std::mutex> g(lock_);
  std::string full = Normalize(path);
  MakeDirs(full);
  currentDrive_ = full[0];
  // Drops the drive and colon: "D:\A\B" is kept as "\A\B", and a root as the empty string.
  currentDir_[full[0]] = full.size() > 3 ? full.substr(2) : "";
}

std::string RecordingPlatform::CurrentDirectory() const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = currentDir_.find(currentDrive_);
  std::string dir = it != currentDir_.end() ? it->second : std::string();
  return std::string(1, currentDrive_) + ":" + (dir.empty() ? "\\" : dir);
}

// Ask while the double is alive, as its destructor frees whatever is left.
size_t RecordingPlatform::LiveAllocations() const {
  std::lock_guard<std::mutex> g(lock_);
  return blocks_.size();
}

}  // namespace zptest
