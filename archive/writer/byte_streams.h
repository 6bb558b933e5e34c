// The writer's byte streams: where entry data, a stub or raw bytes come
// from (ByteSource) and where an archive goes (ByteSink), in memory and on
// host files (file_streams.cpp, memory_streams.cpp). The encoders read and
// write through these alone, so they need nothing else of the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zpwriter {

// Where entry data, a stub or raw bytes come from. Read once, front to back:
// a plan whose sources have been written once cannot be written again.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `size` bytes into `buf`; *got = 0 at the end. false on error.
  virtual bool read(void* buf, size_t size, size_t* got) = 0;
  // Starts again at the first byte; false when this source cannot.
  virtual bool rewind() { return false; }
};

// Where the archive goes: appended to, and patched at earlier offsets.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool append(const void* data, size_t size) = 0;
  // Overwrites bytes already appended; offset + size <= position().
  virtual bool patch(uint64_t offset, const void* data, size_t size) = 0;
  virtual uint64_t position() const = 0;
  // Drops every byte from `size` on (size <= position()), so that appends
  // continue there; false when this sink cannot.
  virtual bool truncate(uint64_t) { return false; }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemorySource(const std::string& bytes) : bytes_(bytes.begin(), bytes.end()) {}
  bool read(void* buf, size_t size, size_t* got) override;
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

class MemorySink final : public ByteSink {
 public:
  bool append(const void* data, size_t size) override;
  bool patch(uint64_t offset, const void* data, size_t size) override;
  uint64_t position() const override { return bytes.size(); }
  bool truncate(uint64_t size) override;
  std::vector<uint8_t> bytes;
};

// Sources and sinks on host files (file_streams.cpp, the writer's only OS
// access). Open failures show in ok().
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::string& hostPath);
  ~FileSource() override;
  bool ok() const;
  bool read(void* buf, size_t size, size_t* got) override;
  bool rewind() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class FileSink final : public ByteSink {
 public:
  // Creates or truncates the file.
  explicit FileSink(const std::string& hostPath);
  ~FileSink() override;
  bool ok() const;
  bool append(const void* data, size_t size) override;
  bool patch(uint64_t offset, const void* data, size_t size) override;
  uint64_t position() const override;
  bool truncate(uint64_t size) override;
  // Flushes and closes (cutting what truncate dropped); false when anything
  // failed on the way.
  bool close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::shared_ptr<ByteSource> SourceOf(const std::string& bytes);
std::shared_ptr<ByteSource> SourceOf(std::vector<uint8_t> bytes);

}  // namespace zpwriter
