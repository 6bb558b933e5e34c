// Writing small LX modules that carry a given module description, for the
// probe's tests and for stand-in installer executables. The modules have
// the layout the probe reads (a DOS header leading to an LX header whose
// non-resident name table holds the description) and nothing that runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lxmake {

// What comes before (or instead of) the LX header.
enum class Layout {
  DOS_STUB,       // "MZ", relocation table at 0x40, new header at 0x80: "LX"
  NO_DOS_HEADER,  // the file begins with the LX header
  DOS_PROGRAM,    // "MZ" with its relocation table below 0x40: no new header
  NE_HEADER,      // the DOS header leads to an "NE" header
  PE_HEADER,      // the DOS header leads to a "PE\0\0" header
};

struct ModulePlan {
  std::string description;           // the bytes of the first non-resident name
  std::optional<uint8_t> lengthByte;  // instead of the description's length
  Layout layout = Layout::DOS_STUB;
  bool zeroNameTableOffset = false;   // LX header says: no non-resident name table
  std::optional<size_t> truncateTo;   // cut the file to this many bytes
};

// "@#" vendor ":" version "#@" text.
std::string Description(const std::string& vendor, const std::string& version,
                        const std::string& text);

// The module's bytes. A description longer than 255 bytes needs a
// lengthByte (it is written whole, behind the byte given).
std::string MakeModule(const ModulePlan& plan);

// Offsets of the layout, for tests that cut or damage a module.
constexpr size_t DOS_HEADER_SIZE = 64;
constexpr size_t NEW_HEADER_OFFSET = 0x80;
constexpr size_t LX_HEADER_SIZE = 196;
constexpr size_t NAME_TABLE_GAP = 12;  // between the LX header and the name table

}  // namespace lxmake
