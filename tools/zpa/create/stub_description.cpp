// Reading a stub's module description from the ELF section headers or the
// LX header. Every offset and size comes from the file and is checked
// against the bytes read before it is used.
#include "tools/zpa/create/stub_description.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/little_endian.h"

namespace zpa {
namespace {

// Gets the module description out of an executable by following the offsets in its headers.
// ReadModuleDescription opens the file, looks at the first bytes and hands it to ElfNote, in the
// 32-bit or 64-bit form, or to LxDescription. Both read through File, which remembers the errno of
// a failed call; that is how a caller tells a read error from a file that merely has no
// description. *description is written only on success.
constexpr const char NOTE_SECTION[] = ".note.tesmor";
constexpr const char NOTE_OWNER[] = "Tesmor";
constexpr uint32_t LX_NAME_TABLE = 0x88;  // in the LX header: the non-resident name table
// This limit and the next bound the buffers that are allocated from sizes found in the file.
constexpr size_t LONGEST_SECTION_NAMES = 1 << 16;
constexpr size_t LONGEST_NOTE = 4096;
constexpr unsigned char HOST_DATA =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Owns the descriptor and closes it on destruction. Copying is deleted because two owners would
// close the same descriptor twice.
class File {
 public:
  explicit File(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ == -1) err_ = errno;
  }
  ~File() {
    if (fd_ != -1) close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return fd_ != -1; }
  int error() const { return err_; }
  // Exactly `size` bytes at `offset`; false at the file's end or on error.
  bool read(uint64_t offset, void* buf, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (size > 0) {
      ssize_t n = pread(fd_, p, size, static_cast<off_t>(offset));
      if (n == -1 && errno == EINTR) continue;
      // A count of 0 is the end of the file and leaves err_ alone, so a truncated file ends up as
      // "no description" with error 0. Short reads go round the loop again, and an interrupted
      // call is repeated.
      if (n <= 0) {
        if (n == -1) err_ = errno;
        return false;
      }
      p += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  int err_ = 0;
};

// Of the host's own byte order only: a stub is built for the host.
template <typename Ehdr, typename Shdr>
bool ElfNote(File& f, std::string* description) {
  Ehdr eh;
  // The section table is read straight into an array of Shdr, so its entry size must be exactly
  // that of the struct. The index of the name section is checked here because it is used as a
  // subscript below.
  if (!f.read(0, &eh, sizeof eh) || eh.e_shentsize != sizeof(Shdr) || eh.e_shnum == 0 ||
      eh.e_shstrndx >= eh.e_shnum)
    return false;
  std::vector<Shdr> sections(eh.e_shnum);
  if (!f.read(eh.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) return false;
  const Shdr& names = sections[eh.e_shstrndx];
  if (names.sh_size == 0 || names.sh_size > LONGEST_SECTION_NAMES) return false;
  // The extra zero byte ends the last name even if the table itself does not, so strcmp stays
  // inside the buffer.
  std::vector<char> text(names.sh_size + 1, '\0');
  if (!f.read(names.sh_offset, text.data(), names.sh_size)) return false;
  for (const Shdr& s : sections) {
    if (s.sh_type != SHT_NOTE || s.sh_name >= names.sh_size ||
        std::strcmp(text.data() + s.sh_name, NOTE_SECTION) != 0)
      continue;
    // A note starts with three 4-byte words: name size, description size and type. The first
    // section of this name and type decides; if it is malformed, no later one is tried.
    if (s.sh_size < 12 || s.sh_size > LONGEST_NOTE) return false;
    std::vector<char> note(s.sh_size + 1, '\0');
    if (!f.read(s.sh_offset, note.data(), s.sh_size)) return false;
    uint32_t nameSize, descSize;
    std::memcpy(&nameSize, note.data(), 4);
    std::memcpy(&descSize, note.data() + 4, 4);
    // The owner is padded to a multiple of 4: "Tesmor" with its terminator is 7 bytes, padded to
    // 8, so the description starts at 12 + 8 = 20.
    size_t descAt = 12 + ((static_cast<size_t>(nameSize) + 3) & ~size_t{3});
    // The order matters: descAt is compared with the section size before it is subtracted from it,
    // so the difference cannot wrap round.
    if (nameSize != sizeof NOTE_OWNER || descAt > s.sh_size || descSize > s.sh_size - descAt ||
        std::memcmp(note.data() + 12, NOTE_OWNER, sizeof NOTE_OWNER) != 0)
      return false;
    // The description and its terminator, nothing after.
    const char* d = note.data() + descAt;
    if (descSize == 0 || d[descSize - 1] != '\0' || std::strlen(d) + 1 != descSize) return false;
    *description = d;
    return true;
  }
  return false;
}

bool LxDescription(File& f, std::string* description) {
  uint8_t dos[64];
  if (!f.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  uint32_t lx = LittleU32(dos + 0x3C);
  uint8_t header[LX_NAME_TABLE + 4];
  if (!f.read(lx, header, sizeof header) || header[0] != 'L' || header[1] != 'X') return false;
  uint32_t table = LittleU32(header + LX_NAME_TABLE);
  uint8_t length;
  // The table's first entry is a length byte followed by the text without a terminator. One byte
  // can say at most 255, which fits the buffer below.
  if (table == 0 || !f.read(table, &length, 1) || length == 0) return false;
  char text[256];
  if (!f.read(uint64_t{table} + 1, text, length)) return false;
  description->assign(text, length);
  return true;
}

}  // namespace

bool ReadModuleDescription(const std::string& hostPath, std::string* description, int* err) {
  *err = 0;
  File f(hostPath);
  if (!f.isOpen()) {
    *err = f.error();
    return false;
  }
  unsigned char ident[EI_NIDENT];
  bool found = false;
  // A file too short for an ELF identification also takes the LX branch and fails there on its own
  // short read.
  if (f.read(0, ident, sizeof ident) && std::memcmp(ident, ELFMAG, SELFMAG) == 0)
    found = ident[EI_DATA] == HOST_DATA &&
            (ident[EI_CLASS] == ELFCLASS64 ? ElfNote<Elf64_Ehdr, Elf64_Shdr>(f, description)
                                          : ElfNote<Elf32_Ehdr, Elf32_Shdr>(f, description));
  else
    found = LxDescription(f, description);
  if (!found) *err = f.error();
  return found;
}

}  // namespace zpa
