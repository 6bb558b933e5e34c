// The class records of the archive reader's family, constant from static
// initialisation on, and the root's allocation functions.
#include "archive/archive.h"
#include "platform/os2.h"

const ClassRecord BSROOT_CLASS = {"BSRoot", nullptr};
const ClassRecord QVARCHIVE_CLASS = {"QVArchive", &BSROOT_CLASS};
const ClassRecord QVFILELI_CLASS = {"QVFileLI", &BSROOT_CLASS};
const ClassRecord QVPACKHEADERLI_CLASS = {"QVPackHeaderLI", &BSROOT_CLASS};
const ClassRecord QVFILEHEADERLI_CLASS = {"QVFileHeaderLI", &BSROOT_CLASS};

void* BSRoot::operator new(size_t size, const std::nothrow_t&) noexcept { return rtl::malloc(size); }
void BSRoot::operator delete(void* block) noexcept { rtl::free(block); }
void BSRoot::operator delete(void* block, const std::nothrow_t&) noexcept { rtl::free(block); }
