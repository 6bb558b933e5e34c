// Result codes shared by the archive reader and the self-extraction driver.
//
// A result code is an unsigned 32-bit value, 0 for success. The system's own
// codes and the OS/2 error numbers it passes on travel in the same values,
// unchanged, to the one place that turns them into text.
#pragma once

#include <cstdint>

using ResultCode = uint32_t;

constexpr ResultCode NO_ERROR = 0;

// OS/2 error numbers that the system raises itself or passes on.
constexpr ResultCode ERROR_FILE_NOT_FOUND = 2;
constexpr ResultCode ERROR_PATH_NOT_FOUND = 3;
constexpr ResultCode ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr ResultCode ERROR_ACCESS_DENIED = 5;
constexpr ResultCode ERROR_INVALID_HANDLE = 6;
constexpr ResultCode ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ResultCode ERROR_INVALID_DATA = 13;
constexpr ResultCode ERROR_INVALID_DRIVE = 15;
constexpr ResultCode ERROR_NO_MORE_FILES = 18;
constexpr ResultCode ERROR_SHARING_VIOLATION = 32;
constexpr ResultCode ERROR_LOCK_VIOLATION = 33;
constexpr ResultCode ERROR_HANDLE_EOF = 38;
constexpr ResultCode ERROR_INVALID_PARAMETER = 87;
constexpr ResultCode ERROR_INTERRUPT = 95;
constexpr ResultCode ERROR_OPEN_FAILED = 110;
constexpr ResultCode ERROR_BUFFER_OVERFLOW = 111;
constexpr ResultCode ERROR_DISK_FULL = 112;
constexpr ResultCode ERROR_INVALID_NAME = 123;
constexpr ResultCode ERROR_NEGATIVE_SEEK = 131;
constexpr ResultCode ERROR_INVALID_EXE_SIGNATURE = 191;
constexpr ResultCode ERROR_ENVVAR_NOT_FOUND = 203;
constexpr ResultCode ERROR_FILENAME_EXCED_RANGE = 206;
constexpr ResultCode ERROR_BAD_EXE_FORMAT = 193;
constexpr ResultCode ERROR_QUE_DUPLICATE = 332;
constexpr ResultCode ERROR_QUE_NAME_NOT_EXIST = 343;
constexpr ResultCode ERROR_QUE_INVALID_HANDLE = 337;

// The archive reader's codes.
constexpr ResultCode ARCERR_READ = 15003;               // a package or file header could not be read
constexpr ResultCode ARCERR_SEEK = 15007;               // positioning in the archive file failed
constexpr ResultCode ARCERR_INVALID_DATA = 15010;       // inconsistent archive
constexpr ResultCode ARCERR_REVISION_TOO_OLD = 15012;   // header revision 0, 1 or 2
constexpr ResultCode ARCERR_HEADER_NOT_FOUND = 15013;   // no header, or its blocks unreadable
constexpr ResultCode ARCERR_SCRIPT_DECOMPRESS = 15014;  // the installation script is damaged
constexpr ResultCode ARCERR_OPEN = 15015;               // the archive file could not be opened
constexpr ResultCode ARCERR_REVISION_UNKNOWN = 15016;   // header revision above 4 or negative
constexpr ResultCode ARCERR_UNKNOWN_METHOD = 15018;     // a file method other than stored and bzip2
constexpr ResultCode ARCERR_PACKAGE_NOT_FOUND = 15019;  // no package with the requested index
constexpr ResultCode ARCERR_OUT_OF_MEMORY = 15020;      // an allocation failed while loading
constexpr ResultCode ARCERR_CUT_SHORT = 15024;         // an appended archive's file ends early

// The self-extraction driver's codes.
constexpr ResultCode STUBERR_INSTALLED_TOO_OLD = 15021;  // installer version below 0.9.14
constexpr ResultCode STUBERR_NOT_INSTALLED = 15022;      // the profile names no installer
constexpr ResultCode STUBERR_UNSAFE_TEMP_DIR = 15023;    // others may change the temporary directory
constexpr ResultCode STUBERR_UNSAFE_TEMP_LINK = 15025;   // others may change where its link leads

// The name of a code (for example "ARCERR_OPEN"), or null for a code that has
// no name here.
const char* ResultCodeName(ResultCode code);
