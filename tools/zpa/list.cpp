// zpa list: the header and the catalogue, as a table for people or as one
// JSON document for scripts. Both show the same fields.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/zpa/archive_file.h"
#include "tools/zpa/catalogue.h"
#include "tools/zpa/commands.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/output_names.h"
#include "tools/zpa/subcommand.h"

namespace zpa {
namespace {

// N is deduced from the array, so the limit always matches the field. The copy ends at the first
// NUL or after N bytes, whichever comes first, so a field filled to its last byte without a
// terminator is still read within its bounds.
template <size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// Stored texts are single-byte; JSON wants UTF-8. Each byte becomes the
// character of the same number, so nothing is lost. Host paths are not
// stored texts: they pass as they are.
std::string Utf8(const std::string& bytes) {
  std::string out;
  // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be negative
  // and pass the test for ASCII.
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two bytes are enough for 0x80 to 0xFF. For example 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 |
      // 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// An unknown method keeps its number, as in "method 7", so the listing goes on. That text just
// fills the eight-column field in PrintText; a longer number pushes its row to the right.
std::string MethodName(int16_t method) {
  if (method == METHOD_STORED) return "stored";
  if (method == METHOD_BZIP2) return "bzip2";
  return "method " + std::to_string(method);
}

std::string TimeText(uint32_t seconds) {
  // Zero is shown as no time at all, not as the first second of 1970.
  if (seconds == 0) return "-";
  time_t t = static_cast<time_t>(seconds);
  struct tm tm;
  // UTC makes the listing the same in every time zone, as the column heading promises. The text
  // has 19 characters for four-digit years, the width PrintText gives the column.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// What both printers need. The pointer and the reference own nothing, so a Listing must not
// outlive what they refer to; RunList keeps its ArchiveFile alive until after the last use.
struct Listing {
  std::string name;
  QVArchive* archive;
  uint32_t archiveStart;
  const std::vector<CataloguePackage>& packages;
};

void PrintText(const Listing& l) {
  const QVArcHeader& h = l.archive->header();
  std::string prefix = Field(h.pathPrefix);
  unsigned scriptSize = GetU16(h.scriptSize), scriptStream = GetU16(h.scriptCompressedSize);
  // The extended size is a signed field; a negative value is shown as 0 here and in PrintJson.
  int32_t extended = GetI32(h.extendedDataSize);
  std::printf("Archive:          %s\n", Printable(l.name).c_str());
  std::printf("Revision:         %d\n", GetI16(h.revision));
  std::printf("Archive start:    %u\n", l.archiveStart);
  std::printf("Path prefix:      %s\n", prefix.empty() ? "(none)" : Printable(prefix).c_str());
  std::printf("Creator:          %s\n", Printable(Field(h.creator)).c_str());
  std::printf("Creator vendor:   %s\n", Printable(Field(h.creatorVendor)).c_str());
  std::printf("Creator address:  %s\n", Printable(Field(h.creatorAddress)).c_str());
  // The compressed size alone decides whether a script is shown. PrintJson writes both sizes as
  // stored and leaves that decision to its reader.
  if (scriptStream == 0)
    std::printf("Script:           (none)\n");
  else
    std::printf("Script:           %u bytes, %u compressed\n", scriptSize, scriptStream);
  std::printf("Extended data:    %d bytes\n", extended > 0 ? extended : 0);
  std::printf("Packages:         %zu\n", l.packages.size());
  for (const CataloguePackage& p : l.packages) {
    // This count comes from the package header, while the rows below come from the entries really
    // held, so the two can differ.
    int16_t files = GetI16(p.header.fileCount);
    std::printf("\nPackage %d  %s  %d %s  %u bytes, %u compressed\n", GetI16(p.header.index),
                Printable(Field(p.header.name)).c_str(), files, files == 1 ? "file" : "files",
                GetU32(p.header.totalFileSize), GetU32(p.header.totalCompressedSize));
    // The widths here must stay equal to those in the row format below, or the headings no longer
    // stand over their columns.
    std::printf("  %-8s %10s %10s  %-8s  %-19s  %s\n", "Method", "Size", "Compressed",
                "Checksum", "Modified (UTC)", "Name");
    for (const CatalogueEntry& e : p.entries) {
      const QVFileHeader& f = e.header;
      // The temporary strings behind the c_str() calls live until the whole printf statement ends.
      // A damaged entry keeps its row and is marked at the end.
      std::printf("  %-8s %10u %10u  %08x  %-19s  %s%s\n", MethodName(GetI16(f.method)).c_str(),
                  GetU32(f.fileSize), GetU32(f.compressedSize), GetU32(f.checksum),
                  TimeText(GetU32(f.timeStamp)).c_str(), Printable(Field(f.name)).c_str(),
                  e.intact ? "" : "  (damaged file header)");
    }
  }
}

// ordered_json keeps keys in the order of insertion, so the order of the assignments is the order
// in the output. Checksums and times stay plain numbers here, unlike in the table.
void PrintJson(const Listing& l) {
  const QVArcHeader& h = l.archive->header();
  int32_t extended = GetI32(h.extendedDataSize);
  nlohmann::ordered_json doc;
  // The host's own path as the user gave it: on a UTF-8 system already the
  // text JSON wants (bytes that are not UTF-8 become U+FFFD in the dump).
  doc["archive"] = l.name;
  doc["revision"] = GetI16(h.revision);
  doc["archiveStart"] = l.archiveStart;
  doc["pathPrefix"] = Utf8(Field(h.pathPrefix));
  doc["creator"] = Utf8(Field(h.creator));
  doc["creatorVendor"] = Utf8(Field(h.creatorVendor));
  doc["creatorAddress"] = Utf8(Field(h.creatorAddress));
  doc["scriptSize"] = GetU16(h.scriptSize);
  doc["scriptCompressedSize"] = GetU16(h.scriptCompressedSize);
  doc["extendedDataSize"] = extended > 0 ? extended : 0;
  // Made an array explicitly, so that an empty catalogue is written as [] and not as null; the
  // same holds for the files of a package.
  nlohmann::ordered_json packages = nlohmann::ordered_json::array();
  for (const CataloguePackage& p : l.packages) {
    nlohmann::ordered_json pj;
    pj["index"] = GetI16(p.header.index);
    pj["name"] = Utf8(Field(p.header.name));
    pj["fileCount"] = GetI16(p.header.fileCount);
    pj["totalSize"] = GetU32(p.header.totalFileSize);
    pj["totalCompressedSize"] = GetU32(p.header.totalCompressedSize);
    pj["firstFilePosition"] = GetI32(p.header.firstFilePosition);
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const CatalogueEntry& e : p.entries) {
      const QVFileHeader& f = e.header;
      nlohmann::ordered_json fj;
      fj["name"] = Utf8(Field(f.name));
      fj["method"] = GetI16(f.method);
      fj["methodName"] = MethodName(GetI16(f.method));
      fj["size"] = GetU32(f.fileSize);
      fj["compressedSize"] = GetU32(f.compressedSize);
      fj["checksum"] = GetU32(f.checksum);
      fj["timeStamp"] = GetU32(f.timeStamp);
      fj["secondTimeStamp"] = GetU32(f.secondTimeStamp);
      fj["headerOffset"] = e.headerOffset;
      // An entry's data begin directly behind its fixed-size header.
      fj["dataOffset"] = e.headerOffset + FILE_HEADER_SIZE;
      fj["headerIntact"] = e.intact;
      files.push_back(fj);
    }
    pj["files"] = files;
    packages.push_back(pj);
  }
  doc["packages"] = packages;
  // Without the replace handler, dump would throw on a string that is not valid UTF-8. Only the
  // archive path can be one, since stored texts went through Utf8.
  std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // The result is not tested here: a failed write leaves the stream's error flag set, which
  // FinishStandardOutput reads.
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

// Gives EXIT_OK only when the archive opened, was complete, was listed without an output failure
// and had no damaged file header.
int RunList(const ListOptions& options) {
  ArchiveFile file;
  if (!file.open(options.archive, true)) return EXIT_DATA_PROBLEM;
  Listing listing{options.archive, &file.archive(), file.archiveStart(), file.catalogue()};
  // An archive cut short shows what can be read, and fails.
  if (file.cutShort()) {
    if (options.json)
      PrintJson(listing);
    else
      PrintText(listing);
    // The result does not matter, as the run fails either way, but the call still flushes the
    // listing and reports a failed output.
    FinishStandardOutput();
    return EXIT_DATA_PROBLEM;
  }
  if (options.json)
    PrintJson(listing);
  else
    PrintText(listing);
  // Flushed before the damage is reported, so that the table or document comes out ahead of the
  // error line.
  if (!FinishStandardOutput()) return EXIT_DATA_PROBLEM;

  // Damage is counted only after the full listing is out, and reported once with its total instead
  // of once per entry.
  int damaged = 0;
  for (const CataloguePackage& p : listing.packages)
    for (const CatalogueEntry& e : p.entries)
      if (!e.intact) ++damaged;
  if (damaged > 0) {
    ReportError(options.archive,
                std::to_string(damaged) + " file header(s) do not begin with the file header "
                                          "magic; the archive is damaged",
                ARCERR_INVALID_DATA);
    return EXIT_DATA_PROBLEM;
  }
  return EXIT_OK;
}

Subcommand AddListCommand(CLI::App* parent) {
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The copy of the shared pointer in the callback below keeps them alive until then.
  auto options = std::make_shared<ListOptions>();
  CLI::App* sub = NewSubcommand(parent, "list", "Show the header and the catalogue of an archive",
                                R"(
Examples:
  zpa list setup.exe
  zpa list app.zpa --json | jq '.packages[].files[].name')");
  sub->add_option("ARCHIVE", options->archive, "Archive or self-extracting executable")
      ->required();
  sub->add_flag("--json", options->json, "One JSON document instead of the table");
  return {sub, [options] { return RunList(*options); }, nullptr};
}

}  // namespace zpa
