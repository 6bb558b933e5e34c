// The LX module maker (see lx_module.h): published DOS and LX header
// layouts, little-endian, with only the fields a loader looks at first.
#include "tools/lxmake/lx_module.h"

#include <stdexcept>

namespace lxmake {
namespace {

void Put16(std::string& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

std::string DosHeader(uint16_t relocationOffset, uint32_t newHeader) {
  std::string b(DOS_HEADER_SIZE, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 0x02, 0x90);  // bytes on the last page
  Put16(b, 0x04, 3);     // pages
  Put16(b, 0x08, 4);     // header paragraphs
  Put16(b, 0x18, relocationOffset);
  Put32(b, 0x3C, newHeader);
  return b;
}

// A DOS program that says it needs OS/2 and ends, as real stubs do.
std::string DosMessage() {
  static const unsigned char code[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD,
                                       0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
  std::string b(reinterpret_cast<const char*>(code), sizeof code);
  b += "This program requires OS/2.\r\n$";
  return b;
}

}  // namespace

std::string Description(const std::string& vendor, const std::string& version,
                        const std::string& text) {
  return "@#" + vendor + ":" + version + "#@" + text;
}

std::string MakeModule(const ModulePlan& plan) {
  if (!plan.lengthByte && plan.description.size() > 255)
    throw std::invalid_argument("a description of more than 255 bytes needs a length byte");

  std::string file;
  size_t lx = 0;
  switch (plan.layout) {
    case Layout::NO_DOS_HEADER:
      lx = 0;
      break;
    case Layout::DOS_PROGRAM:
      file = DosHeader(0x1C, 0);
      file += DosMessage();
      break;
    default:
      file = DosHeader(0x40, NEW_HEADER_OFFSET);
      file += DosMessage();
      lx = NEW_HEADER_OFFSET;
      break;
  }
  if (plan.layout == Layout::DOS_PROGRAM) {
    file.resize(NEW_HEADER_OFFSET + LX_HEADER_SIZE, '\0');
  } else if (plan.layout == Layout::NE_HEADER || plan.layout == Layout::PE_HEADER) {
    file.resize(lx + LX_HEADER_SIZE, '\0');
    file[lx] = plan.layout == Layout::NE_HEADER ? 'N' : 'P';
    file[lx + 1] = 'E';
  } else {
    file.resize(lx + LX_HEADER_SIZE, '\0');
    file[lx] = 'L';
    file[lx + 1] = 'X';
    Put16(file, lx + 0x08, 2);      // CPU: 80386
    Put16(file, lx + 0x0A, 1);      // operating system: OS/2
    Put32(file, lx + 0x28, 4096);   // page size
    Put32(file, lx + 0x10, 0x200);  // module flags: a program using PM
    size_t table = lx + LX_HEADER_SIZE + NAME_TABLE_GAP;
    std::string names;
    names += static_cast<char>(plan.lengthByte ? *plan.lengthByte : plan.description.size());
    names += plan.description;
    names += std::string("\0\0\0", 3);  // ordinal 0, end of table
    Put32(file, lx + 0x88, plan.zeroNameTableOffset ? 0 : static_cast<uint32_t>(table));
    Put32(file, lx + 0x8C, static_cast<uint32_t>(names.size()));
    file.resize(table, '\0');
    file += names;
  }
  if (plan.truncateTo && *plan.truncateTo < file.size()) file.resize(*plan.truncateTo);
  return file;
}

}  // namespace lxmake
