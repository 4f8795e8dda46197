#!/usr/bin/env bash
# Builds the REST client's concurrency tests with ThreadSanitizer and runs them.
# Usage: scripts/api-tsan.sh   (build folder: $AURALITH_TSAN_BUILD_DIR or build-tsan)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_TSAN_BUILD_DIR:-$root/build-tsan}"

export CCACHE_BASEDIR="$root"
if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  if command -v ccache > /dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$root/tests/api/tsan" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
fi
cmake --build "$build" --parallel "${AURALITH_JOBS:-$(nproc)}"

# Any report fails the run.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$root/tests/api/tsan/suppressions.txt ${TSAN_OPTIONS:-}" "$build/auralith_api_tsan_tests"
