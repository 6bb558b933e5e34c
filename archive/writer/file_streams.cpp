// The writer's host-file source and sink: the only place where the writer
// touches the operating system, through the standard library's streams.
#include <filesystem>
#include <fstream>

#include "archive/writer/byte_streams.h"

namespace zpwriter {

struct FileSource::Impl {
  std::ifstream in;
};

FileSource::FileSource(const std::string& hostPath) : impl_(new Impl) {
  impl_->in.open(hostPath, std::ios::in | std::ios::binary);
}

FileSource::~FileSource() = default;

bool FileSource::ok() const { return impl_->in.is_open() && !impl_->in.bad(); }

// End of data is success with *got at 0, which is what Splicer::fill stops on; false means that
// the file is not open or the stream went bad.
bool FileSource::read(void* buf, size_t size, size_t* got) {
  *got = 0;
  if (!impl_->in.is_open() || impl_->in.bad()) return false;
  if (impl_->in.eof()) return true;
  impl_->in.read(static_cast<char*>(buf), static_cast<std::streamsize>(size));
  *got = static_cast<size_t>(impl_->in.gcount());
  // A short last read sets eofbit and failbit but not badbit: with 10 bytes left and size 64, *got
  // is 10 and the result true.
  return !impl_->in.bad();
}

bool FileSource::rewind() {
  if (!impl_->in.is_open() || impl_->in.bad()) return false;
  // Reading to the end leaves failbit set, and seekg does nothing while it is.
  impl_->in.clear();
  impl_->in.seekg(0);
  return !impl_->in.fail();
}

struct FileSink::Impl {
  std::string path;
  std::fstream out;
  uint64_t position = 0;
  uint64_t longest = 0;  // the file's length, which truncate leaves alone
  bool failed = false;
};

FileSink::FileSink(const std::string& hostPath) : impl_(new Impl) {
  impl_->path = hostPath;
  impl_->out.open(hostPath, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
  impl_->failed = !impl_->out.is_open();
}

FileSink::~FileSink() = default;

bool FileSink::ok() const { return !impl_->failed; }

bool FileSink::append(const void* data, size_t size) {
  if (impl_->failed) return false;
  // Sought each time, since patch() leaves the stream elsewhere and truncate() moves only the
  // counter.
  impl_->out.seekp(static_cast<std::streamoff>(impl_->position));
  impl_->out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!impl_->out) impl_->failed = true;
  else impl_->position += size;
  // Append 100 bytes, truncate to 40, append 10: position is 50, longest stays 100, and close()
  // cuts the file to 50.
  if (impl_->position > impl_->longest) impl_->longest = impl_->position;
  return !impl_->failed;
}

bool FileSink::patch(uint64_t offset, const void* data, size_t size) {
  // Comparing size with what is left avoids the sum offset + size, which could wrap. At position
  // 100, a patch at 96 takes at most 4 bytes.
  if (impl_->failed || offset > impl_->position || size > impl_->position - offset) return false;
  impl_->out.seekp(static_cast<std::streamoff>(offset));
  impl_->out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!impl_->out) impl_->failed = true;
  return !impl_->failed;
}

uint64_t FileSink::position() const { return impl_->position; }

bool FileSink::truncate(uint64_t size) {
  if (impl_->failed || size > impl_->position) return false;
  impl_->position = size;
  return true;
}

// Only here is the file itself shortened, so a sink destroyed without close() keeps the bytes
// behind a truncation. A second call just repeats the result.
bool FileSink::close() {
  if (impl_->out.is_open()) {
    // Writes are buffered, so an error such as a full disk may show only now.
    impl_->out.flush();
    if (!impl_->out) impl_->failed = true;
    impl_->out.close();
    if (impl_->out.fail()) impl_->failed = true;
    if (!impl_->failed && impl_->longest > impl_->position) {
      std::error_code ec;
      // Resized by path once the stream is closed, so no buffered write can lengthen the file
      // again.
      std::filesystem::resize_file(impl_->path, impl_->position, ec);
      if (ec) impl_->failed = true;
    }
  }
  return !impl_->failed;
}

}  // namespace zpwriter
