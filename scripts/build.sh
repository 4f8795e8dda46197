#!/usr/bin/env bash
# Configures (once) and builds. Usage: scripts/build.sh [target ...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_BUILD_DIR:-$root/build}"

# A clone in another folder still hits the compiler cache: paths are rewritten
# relative to the checkout, and JUCE's __DATE__ use does not defeat it.
export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

# AURALITH_NETWORK=loopback builds a product whose network services all name a
# closed port on 127.0.0.1 (the test build); anything else builds the product
# with its real hosts. Switching reconfigures and rebuilds only the settings object.
loopback=OFF
[ "${AURALITH_NETWORK:-}" = loopback ] && loopback=ON
if [ ! -f "$build/CMakeCache.txt" ] \
   || ! grep -qx "AURALITH_LOOPBACK_NETWORK:BOOL=$loopback" "$build/CMakeCache.txt"; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DAURALITH_LOOPBACK_NETWORK=$loopback
fi

jobs="${AURALITH_JOBS:-$(nproc)}"
if [ $# -eq 0 ]; then
  cmake --build "$build" --parallel "$jobs"
else
  for t in "$@"; do cmake --build "$build" --parallel "$jobs" --target "$t"; done
fi
