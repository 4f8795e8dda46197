#!/usr/bin/env bash
# Builds everything with ThreadSanitizer and runs the concurrency tests (test
# names containing "Concurrency"). Any race report fails the run. A second full
# build of JUCE, so it is run by hand rather than by CI; scripts/api-tsan.sh is
# the one for the REST client (its tests need an instrumented Boost.Asio
# apart from JUCE, so they are left out here).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AURALITH_TSAN_BUILD_DIR:-$root/build-tsan}"

export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS="time_macros,include_file_mtime,include_file_ctime"
export CCACHE_NOHASHDIR=1

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DAURALITH_SANITIZER=thread -DAURALITH_BUILD_BENCHMARKS=OFF -DAURALITH_LOOPBACK_NETWORK=ON
fi
cmake --build "$build" --parallel "${AURALITH_JOBS:-$(nproc)}" --target auralith_tests

cd "$build"
# Debian's cpprestsdk is not instrumented; its reports are suppressed (see the file).
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 suppressions=$root/tests/api/tsan/suppressions.txt ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -R Concurrency -E "^(Api|Facade|Tracker|Host|Editor)" -j "${AURALITH_TEST_JOBS:-$(nproc)}"

# The headphone stages' loader threads against the audio thread: responses selected,
# held back by a busy catalogue, superseded, and stages destroyed while one is prepared.
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -R "^HeadphoneStages\." -j "${AURALITH_TEST_JOBS:-$(nproc)}"

# The backend facade's and the usage tracker's requests also pass through
# uninstrumented libstdc++ and OpenSSL code (see tests/backend/tsan-suppressions.txt), as do the
# synchronisation threads of the coordinator, which every processor starts. HostConcurrency
# is the processor as a host drives it: the plug-in's own message thread ticking while the
# host builds and destroys processors, and the audio thread playing while the host saves
# and restores state and moves parameters. EditorConcurrency is the editor (its
# room-EQ dialog and browsers included) built, used and destroyed on the message
# thread while the audio thread plays a room and a third thread restores state
# and moves parameters.
backend_suppressions="$build/backend-tsan-suppressions.txt"
cat "$root/tests/api/tsan/suppressions.txt" "$root/tests/backend/tsan-suppressions.txt" > "$backend_suppressions"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 suppressions=$backend_suppressions ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -R "^(Facade|Tracker)Concurrency|^HostConcurrency|^EditorConcurrency|^Synchronisation|^ProcessorLifecycle|^DownloadCollection|^ContentCallbacks|/ClosingWhileBackendHolds\." -j "${AURALITH_TEST_JOBS:-$(nproc)}"

# ---- System-wide engine (begin) --------------------------------------------
# The simulated device's clock thread runs I/O cycles while the message thread
# starts, stops and re-prepares the processor and format changes arrive from a
# third thread; the ring buffer between capture and output; the real sound
# server's stream thread against the message thread (a private PulseAudio
# daemon; libpulse itself is not instrumented, its reports are suppressed).
systemwide_suppressions="$build/systemwide-tsan-suppressions.txt"
cat "$root/tests/api/tsan/suppressions.txt" "$root/tests/backend/tsan-suppressions.txt" "$root/tests/platform/tsan-suppressions.txt" \
  > "$systemwide_suppressions"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 history_size=7 suppressions=$systemwide_suppressions ${TSAN_OPTIONS:-}" \
  ctest --output-on-failure -R "^SystemwideEngine\.SystemwideRaces|^CaptureRingBuffer\.|^PulseLayer\.|^TapBackend\." -j "${AURALITH_TEST_JOBS:-$(nproc)}"
# ---- System-wide engine (end) ----------------------------------------------
