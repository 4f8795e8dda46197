#!/usr/bin/env bash
# Installs what is missing, builds everything (plug-ins, standalone application,
# tests, benchmarks) and runs the tests with CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_BUILD_DIR:-$root/build}"

bash "$root/scripts/setup.sh"
# The tests start the built plug-ins and application: that build reaches nothing
# beyond this machine.
AURALITH_NETWORK=loopback bash "$root/scripts/build.sh"

cd "$build"
ctest --output-on-failure --timeout 300 -j "${AURALITH_TEST_JOBS:-$(nproc)}"
