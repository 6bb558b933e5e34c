# Sourced by the benchmarks: builds bench/extract_tool.cpp (the reader's
# steps, timed apart) against the libraries of the release build in $build
# (already built), as $tool.
build_extract_tool() {
  tool=$build/bench/extract_tool
  mkdir -p "$build/bench"
  g++ -std=c++17 -O2 -Wall -Wextra -I"$top" "$top/bench/extract_tool.cpp" -o "$tool" \
    "$build/archive/writer/libzp_archive_writer.a" "$build/archive/libzp_archive.a" \
    "$build/platform/posix/libzp_platform_posix.a" "$build/platform/libzp_platform.a" \
    "$build/common/libzp_common.a" -lbz2 $(pkg-config --libs libdivsufsort) -pthread
}
