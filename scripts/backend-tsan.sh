#!/usr/bin/env bash
# Builds the test program with ThreadSanitizer (the whole product, JUCE included,
# in a build folder of its own) and runs the backend facade's and the usage
# tracker's concurrency tests under it.
# Usage: scripts/backend-tsan.sh   (build folder: $AURALITH_TSAN_BUILD_DIR or build-backend-tsan)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_TSAN_BUILD_DIR:-$root/build-backend-tsan}"

export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAURALITH_BUILD_BENCHMARKS=OFF \
    "-DCMAKE_C_FLAGS=-fsanitize=thread" "-DCMAKE_CXX_FLAGS=-fsanitize=thread -Wno-tsan" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread"
fi
cmake --build "$build" --parallel "${AURALITH_JOBS:-$(nproc)}" --target auralith_tests

# Any report fails the run. cpprestsdk is an uninstrumented system library: see
# the two suppression files for what is not reported.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat "$root/tests/api/tsan/suppressions.txt" "$root/tests/backend/tsan-suppressions.txt" > "$work/suppressions.txt"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$work/suppressions.txt ${TSAN_OPTIONS:-}"
cd "$work"
"$build/tests/auralith_tests" --gtest_filter='FacadeConcurrency.*:TrackerConcurrency.*'
