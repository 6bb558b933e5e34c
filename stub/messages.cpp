// The message box's texts, word for word, and AppendMessage, which grows the
// error text one fragment at a time through the platform's allocator.
#include "stub/messages.h"

#include <cstring>

#include "common/result_codes.h"
#include "platform/os2.h"
#include "stub/decimal.h"
#include "stub/process_values.h"

#ifndef ZP_DOWNLOAD_URL
// It must stay a string literal, also when the build defines it, because DOWNLOAD_HINT joins it to
// its neighbours at compile time.
#define ZP_DOWNLOAD_URL "https://tesmor.example.org/download/"
#endif

namespace {

// A result code as decimal text: at least DECIMAL_TEXT_SIZE.
constexpr size_t CODE_TEXT_SIZE = 52;

const char DOWNLOAD_HINT[] = "The latest Tesmor can be obtained from " ZP_DOWNLOAD_URL " ";

// The digit in most of these names is the fragment's place in its message, and a gap is a place
// filled at run time: here 2 is the directory. Both invalid-entry messages open with this
// fragment.
const char INVALID_ENTRY_1[] = "The Tesmor OS2.INI entry points to the directory \"";
const char INVALID_ENTRY_3[] =
    "\", but that directory is invalid. To avoid further problems, the Tesmor OS2.INI entry "
    "has been deleted. If you did have an existing TESMOR.EXE in that directory, you can run "
    "that executable to re-register it as the active Tesmor installation. Otherwise you should "
    "install a fresh Tesmor. ";

// When the entry could not be removed, the message must not say it was.
const char NOT_REMOVED_3[] =
    "\", but that directory is invalid. The Tesmor OS2.INI entry could not be deleted; the "
    "following error was reported: ";
const char NOT_REMOVED_5[] =
    ". If you did have an existing TESMOR.EXE in that directory, you can run that executable "
    "to re-register it as the active Tesmor installation. Otherwise you should install a fresh "
    "Tesmor. ";

const char TOO_OLD_1[] =
    "The Tesmor that is currently installed on your system is too old to support this archive. "
    "Your version in \"";
const char TOO_OLD_3[] = "\" is ";
const char TOO_OLD_5[] = ".";
// The minimum version is plain text here and in NEED_INSTALL, so a new minimum has to be changed
// in both.
const char TOO_OLD_6[] =
    ", but self-installing executables require at least Tesmor version 0.9.14 to install. ";

const char NEED_INSTALL[] =
    "To install this archive, you need to install Tesmor 0.9.14 or higher first. ";

const char UNSAFE_TEMP_1[] = "Tesmor cannot unpack itself into the temporary directory \"";
const char UNSAFE_TEMP_3[] = "\": other users may change what is in it.";
// Takes the place of UNSAFE_TEMP_3 when the refusal was for a link; UNSAFE_TEMP_4 follows either
// one and so begins with a space.
const char UNSAFE_LINK_3[] = "\": it is a link that other users may change.";
const char UNSAFE_TEMP_4[] =
    " Set TMP to a directory that only you can write to, and run this archive again.";
// These digits count the fixed fragments alone: the two lengths go between them, and the code
// follows the third.
const char CUT_SHORT_1[] = "This installer file is incomplete: it ends after ";
const char CUT_SHORT_2[] = " bytes, but the archive in it needs ";
const char CUT_SHORT_3[] = " bytes. Download the installer again. The following error was reported: ";
const char UNTRUSTED_1[] = "Tesmor does not start the installed \"";
const char UNTRUSTED_3[] = "\": ";
const char UNTRUSTED_5[] =
    ". The Tesmor OS2.INI entry has been kept. Make the file and its directory writable by "
    "you (or the administrator) alone, or install Tesmor again, and run this archive again.";
// This reason and the next two start in lower case and have no full stop, because UNTRUSTED_3 ends
// in a colon before them and UNTRUSTED_5 supplies the stop.
const char UNTRUSTED_LINK[] =
    "it is a symbolic link, and only a file in the registered directory itself is started";
const char UNTRUSTED_FILE[] = "it belongs to another user, or other users may write to it";
const char UNTRUSTED_DIRECTORY[] = "other users may replace it, as they may write to its directory";

const char PROFILE_TOO_LARGE_1[] = "The user profile \"";
const char PROFILE_TOO_LARGE_3[] =
    "\" is too large to be read, so the installed Tesmor cannot be found. Remove what is no "
    "longer needed from it, and run this archive again.";

const char UNHANDLED_ERROR[] =
    "An unhandled error occurred in the self-extracting archive. The following error was "
    "reported: ";

}  // namespace

// Builds a new block, copies the old text and then `text` into it, and frees the old block in
// between. So `text` must not point into the current errorText, which is gone by the time `text`
// is copied. After a failed allocation the next append starts again from null, and the result then
// holds the later fragments alone.
void AppendMessage(char*& errorText, const char* text) {
  size_t n = std::strlen(text);
  size_t m = errorText != nullptr ? std::strlen(errorText) : 0;
  char* old = errorText;
  // One byte more than both lengths, for the terminator: "ab" and "cde" give 2 + 3 + 1 = 6.
  char* block = static_cast<char*>(rtl::malloc(m + n + 1));
  errorText = block;
  if (old != nullptr) {
    // The old terminator is left out, since `text` starts at that place and brings its own.
    if (block != nullptr) std::memcpy(block, old, m);
    // A dropped text is released too: nothing refers to it any more.
    rtl::free(old);
  }
  if (block == nullptr) return;
  std::memcpy(block + m, text, n + 1);
}

void AppendDownloadHint(char*& errorText) { AppendMessage(errorText, DOWNLOAD_HINT); }

void AppendInvalidEntryMessage(char*& errorText, const char* installedDir) {
  AppendMessage(errorText, INVALID_ENTRY_1);
  AppendMessage(errorText, installedDir);
  AppendMessage(errorText, INVALID_ENTRY_3);
  AppendDownloadHint(errorText);
}

void AppendInvalidEntryNotRemovedMessage(char*& errorText, const char* installedDir,
                                         uint32_t code) {
  char number[CODE_TEXT_SIZE];
  AppendMessage(errorText, INVALID_ENTRY_1);
  AppendMessage(errorText, installedDir);
  AppendMessage(errorText, NOT_REMOVED_3);
  // With code 5 the text reads "was reported: 5. If you did have", as NOT_REMOVED_5 begins with
  // the full stop.
  AppendMessage(errorText, FormatDecimal(code, number));
  AppendMessage(errorText, NOT_REMOVED_5);
  AppendDownloadHint(errorText);
}

void AppendTooOldMessage(char*& errorText, const char* installedDir, const char* versionText) {
  AppendMessage(errorText, TOO_OLD_1);
  AppendMessage(errorText, installedDir);
  AppendMessage(errorText, TOO_OLD_3);
  AppendMessage(errorText, versionText);
  AppendMessage(errorText, TOO_OLD_5);
  AppendMessage(errorText, TOO_OLD_6);
  AppendDownloadHint(errorText);
}

void AppendNeedInstallMessage(char*& errorText) {
  AppendMessage(errorText, NEED_INSTALL);
  AppendDownloadHint(errorText);
}

ArchiveCut ownArchiveCut = {0, 0, false};

// Both branches end in "reported: ", so the code is appended once, after them. With have 1000,
// need 5000 and exact false, the cut-short text says "it ends after 1000 bytes, but the archive in
// it needs at least 5000 bytes". The one number buffer serves all the values because AppendMessage
// copies the digits before the next FormatDecimal overwrites them.
void AppendUnhandledError(char*& errorText, uint32_t code) {
  char number[CODE_TEXT_SIZE];
  if (code == ARCERR_CUT_SHORT) {
    AppendMessage(errorText, CUT_SHORT_1);
    AppendMessage(errorText, FormatDecimal(ownArchiveCut.have, number));
    AppendMessage(errorText, CUT_SHORT_2);
    if (!ownArchiveCut.exact) AppendMessage(errorText, "at least ");
    AppendMessage(errorText, FormatDecimal(ownArchiveCut.need, number));
    AppendMessage(errorText, CUT_SHORT_3);
  } else {
    AppendMessage(errorText, UNHANDLED_ERROR);
  }
  AppendMessage(errorText, FormatDecimal(code, number));
}

const char* UnhandledErrorWithoutAllocation(uint32_t code) {
  // Static, so the text outlives the call without any heap. The sizeof counts the fixed text's
  // terminator too, which leaves a byte to spare.
  static char text[sizeof UNHANDLED_ERROR + DECIMAL_TEXT_SIZE];
  std::memcpy(text, UNHANDLED_ERROR, sizeof UNHANDLED_ERROR - 1);
  // The digits start where the fixed text's terminator would stand, so the two parts read as one
  // string.
  FormatDecimal(code, text + sizeof UNHANDLED_ERROR - 1);
  return text;
}

bool AppendUnsafeTempDirMessage(char*& errorText, const char* base, uint32_t code) {
  // Tested before the first append, so that a caller can still compose another message in the same
  // errorText after false.
  if (code != STUBERR_UNSAFE_TEMP_DIR && code != STUBERR_UNSAFE_TEMP_LINK) return false;
  AppendMessage(errorText, UNSAFE_TEMP_1);
  // AppendMessage measures its text with strlen, so a null base becomes an empty string.
  AppendMessage(errorText, base != nullptr ? base : "");
  AppendMessage(errorText, code == STUBERR_UNSAFE_TEMP_LINK ? UNSAFE_LINK_3 : UNSAFE_TEMP_3);
  AppendMessage(errorText, UNSAFE_TEMP_4);
  return true;
}

// A value other than these three gives an empty string and not null, so the result can go straight
// to AppendMessage.
const char* InstalledDoubtText(InstalledTrust trust) {
  return trust == InstalledTrust::LINK        ? UNTRUSTED_LINK
         : trust == InstalledTrust::FILE_OPEN ? UNTRUSTED_FILE
         : trust == InstalledTrust::DIRECTORY_OPEN ? UNTRUSTED_DIRECTORY
                                                   : "";
}

void AppendUntrustedInstalledMessage(char*& errorText, const char* exe, InstalledTrust trust) {
  AppendMessage(errorText, UNTRUSTED_1);
  AppendMessage(errorText, exe);
  AppendMessage(errorText, UNTRUSTED_3);
  AppendMessage(errorText, InstalledDoubtText(trust));
  AppendMessage(errorText, UNTRUSTED_5);
}

void AppendProfileTooLargeMessage(char*& errorText) {
  // OS/2 names the user profile in USER_INI, as the host layer reads it.
  const char* name = nullptr;
  // The order of the tests matters: `name` is looked into after the call has succeeded and the
  // pointer is known not to be null. An unset or empty variable falls back to the plain file name,
  // so that the quotes in the message are not left empty.
  if (DosScanEnv("USER_INI", &name) != NO_ERROR || name == nullptr || name[0] == '\0')
    name = "OS2.INI";
  AppendMessage(errorText, PROFILE_TOO_LARGE_1);
  AppendMessage(errorText, name);
  AppendMessage(errorText, PROFILE_TOO_LARGE_3);
}
