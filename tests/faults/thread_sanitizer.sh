#!/usr/bin/env bash
# Builds the tests of the worker thread, the message loop, sessions and
# queues, the private directory, signals, stubs started at once, and the
# parallel bzip2 decoder and encoder, the entries decoded ahead, and the
# stored copy's writer threads with ThreadSanitizer (build-tsan/,
# -DZP_TSAN=ON) and runs them; any report
# fails its test. Left out: the stack-size case, since the sanitizer
# enlarges every thread's stack, and the desktop windows' cases, whose
# uninstrumented toolkit libraries (their font set-up thread) give reports
# the sanitizer cannot see into.
#   bash tests/faults/thread_sanitizer.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build=$top/build-tsan
tests='^(Progress|Worker|StartUp|PrivateDirTest|MessagesTest|SessionTest|WindowsTest|ProcessTest|StubRun|Hygiene|AtOnce/ConcurrentStubs|Scenarios/DecisionFaults|ParallelBzip2|ParallelBzip2Faults|DecodeAheadFaults|DecodeAheadRunFaults|StoredCopy|StoredCopyFaults|Spliced)\.'

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZP_TSAN=ON >/dev/null
cmake --build "$build" -j "$jobs" --target zp_stub_tests platform_tests zp_integration_tests \
  zp_concurrency_tests zp_fault_tests archive_tests
echo "dev: running the thread tests under ThreadSanitizer"
cd "$build"
TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" --timeout 600 \
  -R "$tests" -E 'StartsAThreadWithTheAskedStack'
