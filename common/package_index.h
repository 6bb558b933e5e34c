// The package under which an archive carries the installer's runtime files.
#pragma once

#include <cstdint>

constexpr int16_t STUB_PACKAGE_INDEX = 30000;
