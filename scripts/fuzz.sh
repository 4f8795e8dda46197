#!/usr/bin/env bash
# Builds and runs the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, in build-fuzz/. Not part of the test command.
#
#   scripts/fuzz.sh build                      build every target
#   scripts/fuzz.sh list                       name the targets
#   scripts/fuzz.sh run <target> [seconds]     fuzz one target (default 600 s)
#
# A run starts from the target's kept inputs (fuzz/corpus/<target>) and grows
# its own corpus in build-fuzz/corpus/<target>; a crashing input is written to
# build-fuzz/findings/<target>/. Once the fault is mended, copy the (minimised)
# input into fuzz/corpus/<target>/: the normal build's FuzzReplay.<target> test
# replays it from then on.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_FUZZ_BUILD_DIR:-$root/build-fuzz}"

ensure_packages() {
  bash "$root/scripts/setup.sh" --build-only
  local missing=()
  for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

build_targets() {
  ensure_packages
  export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime" CCACHE_NOHASHDIR=1
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DAURALITH_FUZZ=ON -DAURALITH_BUILD_TESTS=OFF -DAURALITH_BUILD_BENCHMARKS=OFF -DAURALITH_LOOPBACK_NETWORK=ON
  fi
  local targets=()
  for t in $(list_targets); do targets+=(--target "fuzz_$t"); done
  cmake --build "$build" --parallel "${AURALITH_JOBS:-$(nproc)}" "${targets[@]}"
}

list_targets() {
  sed -n '/^set(AURALITH_FUZZ_TARGETS/,/)/p' "$root/fuzz/CMakeLists.txt" | grep -v 'set(' | tr -d ' )'
}

run_target() {
  local name="$1" seconds="${2:-600}"
  local program="$build/fuzz/fuzz_$name"
  [ -x "$program" ] || build_targets
  local work="$build/corpus/$name" findings="$build/findings/$name"
  mkdir -p "$work" "$findings" "$root/fuzz/corpus/$name"
  # The targets write the files they read into a scratch home below TMPDIR;
  # in memory, the framework's fsync after each write costs nothing.
  [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
  # Every test of UndefinedBehaviorSanitizer ends the run; leaks are reported too.
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  "$program" "$work" "$root/fuzz/corpus/$name" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1
}

case "${1:-}" in
  build) build_targets ;;
  list) list_targets ;;
  run) [ $# -ge 2 ] || { echo "usage: $0 run <target> [seconds]"; exit 2; }; run_target "$2" "${3:-600}" ;;
  *) sed -n '2,13p' "$0"; exit 2 ;;
esac
