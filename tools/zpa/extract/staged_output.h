// Where zpa extract's reader writes: the platform's file calls with the
// creation of output files taken over. The reader opens each entry's output
// path, writes, closes, and deletes it again when the entry failed. Here a
// name where nothing stands is created under that name, exclusively, and
// removed again when the entry fails or the run is interrupted; an
// existing file is never opened: a new temporary file beside it (created
// exclusively, private to the user) takes the data, the delete removes that
// temporary file, and commit() renames it over the existing one once the
// reader has found its size and checksum right. So nothing half-written
// ever stands under a name that held a file, and a file that was there
// stays untouched until then. The reader's close leaves the file open for
// commit(), which sets its times (and the temporary file's mode) on the
// descriptor.
//
// The open refuses, by the final name and before anything is written:
// names not allowed here, paths through a symbolic link, a symbolic link,
// directory or special file at the name, the archive being read (same
// device and inode), a read-only file, and an existing file when the
// policy keeps or skips those. A rename never writes through a hard link:
// the name is replaced, the other names keep their data.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forwarding.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/extract/target_dirs.h"

namespace zpa {

// What became of the output of the entry the reader is on.
enum class OutputState {
  NONE,         // no open for it (the reader refused the entry itself)
  OPEN,         // a new file, a temporary one or standard output takes its data
  DISCARDED,    // the reader deleted it: the entry failed
  NOT_SELECTED,  // not among the members asked for
  SKIPPED,      // --skip-old-files left the existing file
  REFUSED,      // refused by name: see refusal()
  KEPT,         // -k: an existing file, refused (an error)
  READ_ONLY,     // a read-only file, left as it is (an error)
  INTERRUPTED,  // a signal asked the run to end
};

struct StagedSettings {
  ExistingPolicy existing = ExistingPolicy::REPLACE;
  bool toStdout = false;         // -O: every entry's data to standard output
  dev_t archiveDevice = 0;       // the archive being read
  ino_t archiveInode = 0;
  mode_t fileMode = 0644;        // 0666 less the umask
  std::function<bool(const std::string& path)> selected;  // null: all
  std::function<void(size_t bytes)> written;              // after each write; may be null
};

class StagedOutput final : public platform::ForwardingFiles {
 public:
  // `tree` may be null with toStdout.
  StagedOutput(platform::Files* host, TargetTree* tree, StagedSettings settings);
  ~StagedOutput() override;

  int open(const char* path, int oflag, int pmode) override;
  int write(int fd, const void* buf, unsigned count) override;
  int close(int fd) override;
  int unlink(const char* path) override;

  OutputState state() const { return state_; }
  // The host path of the entry's final file ("-" for standard output).
  const std::string& hostPath() const { return hostPath_; }
  // For REFUSED: the words, and the errno behind them (0 when none).
  const std::string& refusal() const { return refusal_; }
  int refusalErrno() const { return refusalErr_; }
  // The errno of the failed write or close, 0 when none failed.
  int writeErrno() const { return writeErr_; }

  // The reader found the entry intact: gives the file its times
  // (`modified`, `accessed`; 0 keeps the time of extraction) and closes it;
  // a temporary file gets its mode and is renamed over the final name.
  // false with refusal()/refusalErrno() telling why; the file made for the
  // entry is then gone. *timesSet tells whether the times could be applied.
  bool commit(uint32_t modified, uint32_t accessed, bool* timesSet);

  // Ends the entry: removes a file made for it that is still there (the
  // entry was not committed); the state is NONE until the reader's next
  // open.
  void endEntry();

  // Refuses every further entry (as not selected): the output is broken.
  void stopAll() { stopped_ = true; }

 private:
  int refuse(OutputState state, const std::string& words, int err);
  // Creates the temporary file beside an existing one; its descriptor.
  int openTemp();
  // Closes the descriptor and removes the file made for the entry.
  void removeMade();

  TargetTree* tree_;
  StagedSettings settings_;
  OutputState state_ = OutputState::NONE;
  std::string path_;  // the reader's output path of the entry
  std::string hostPath_;
  std::string refusal_;
  int refusalErr_ = 0;
  int writeErr_ = 0;
  int fd_ = -1;
  int dirFd_ = -1;          // a duplicate of the directory's descriptor
  std::string dirKey_;
  std::string finalName_;
  std::string madeName_;    // the file made for the entry, until it is committed
  bool atFinalName_ = false;  // madeName_ is the final name (nothing stood there)
  bool stopped_ = false;
};

}  // namespace zpa
