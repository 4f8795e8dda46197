# shellcheck shell=bash disable=SC2034
# Shared by the host tests (sourced, not run). Gives each test a fresh HOME,
# its own JACK server or X display, bounded waits, and a trap that stops every
# process the test started, whatever way it ends.

set -euo pipefail

PYTHON3="${PYTHON3:-/usr/bin/python3}"
HOSTS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
AUDIOCHECK=("$PYTHON3" "$HOSTS_DIR/audiocheck.py")

# Processes started by the test, stopped in reverse order on exit.
started_pids=()
test_tmp=""

# A display number no X server uses (see make_test_home).
NO_DISPLAY=":65123"

log() { echo "[$(date +%H:%M:%S)] $*"; }

die() {
  echo "FAIL: $*" >&2
  exit 1
}

# Stops a process: a polite signal first, a kill if it does not go in time.
stop_pid() {
  local pid="$1" signal="${2:-TERM}" grace="${3:-10}"
  kill -0 "$pid" 2>/dev/null || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((grace * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "process $pid did not stop on SIG$signal; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

dump_logs() {
  local f
  for f in "$test_tmp"/*.log; do
    [ -s "$f" ] || continue
    echo "----- $(basename "$f") (last 40 lines) -----"
    tail -n 40 "$f"
  done
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  local i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${started_pids[$i]}"
  done
  if [ "$rc" -ne 0 ] && [ -n "$test_tmp" ]; then dump_logs; fi
  if [ -n "$test_tmp" ] && [ -z "${AURALITH_KEEP_TEST_DIR:-}" ]; then rm -rf "$test_tmp"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh HOME and per-user folders, so neither the product nor the hosts read
# or write the real user's files.
make_test_home() {
  test_tmp="$(mktemp -d "${TMPDIR:-/tmp}/auralith-host-test.XXXXXX")"
  export HOME="$test_tmp/home"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_CACHE_HOME="$HOME/.cache"
  export XDG_DATA_HOME="$HOME/.local/share"
  export XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$test_tmp/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # No session bus: nothing may reach the desktop session of whoever runs this.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  # No display either. JUCE falls back on :0 when DISPLAY is empty, so a
  # plug-in in a headless host would attach to whatever X server runs there
  # (another test's Xvfb) and die with it: name one that does not exist.
  export DISPLAY="$NO_DISPLAY"
  cd "$test_tmp"
  write_plugin_off_state
}

# Every instance of the product starts from its state file. With the on/off
# switch ("Plugin State") off and no latency, the chain hands the host its input
# unchanged (the switch's dry path), which is what these tests compare.
write_plugin_off_state() {
  local settings="$HOME/Music/MORVEK/Auralith 2/Settings"
  mkdir -p "$settings"
  cat >"$settings/PersistentState.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PlugInState ProductName="Auralith 2">
  <parameters>
    <PARAM id="Plugin State" value="0.0"/>
  </parameters>
</PlugInState>
XML
}

# Starts a process in the background, logging to $test_tmp/<name>.log, and
# remembers it for the cleanup. Sets $last_pid.
start_bg() {
  local name="$1"
  shift
  "$@" </dev/null >"$test_tmp/$name.log" 2>&1 &
  last_pid=$!
  started_pids+=("$last_pid")
}

# A JACK server of our own on the dummy backend, under a unique name that every
# JACK client of this test picks up from JACK_DEFAULT_SERVER. Synchronous mode:
# the server waits for the whole graph each cycle, so a loaded machine slows
# the run down instead of dropping blocks. The client timeout stays short: a
# cycle waits for a starved client at most that long, and the server gives a
# client that is starting only 5 s to see a cycle complete.
start_jackd() {
  local rate="${1:-48000}" period="${2:-1024}"
  export JACK_DEFAULT_SERVER="auralith-test-$$-$RANDOM"
  export JACK_NO_AUDIO_RESERVATION=1
  export JACK_NO_START_SERVER=1
  start_bg jackd jackd --no-realtime --sync --timeout 2000 --name "$JACK_DEFAULT_SERVER" \
    -d dummy -r "$rate" -p "$period"
  jackd_pid=$last_pid
  local deadline=$((SECONDS + 20))
  until timeout 10 jack_wait --check 2>/dev/null | grep -qx running; do
    kill -0 "$jackd_pid" 2>/dev/null || die "jackd exited"
    [ "$SECONDS" -lt "$deadline" ] || die "jackd did not start within 20 s"
    sleep 0.2
  done
  log "JACK server $JACK_DEFAULT_SERVER up (dummy, $rate Hz, $period frames)"
}

jack_port_exists() {
  # grep reads everything, so jack_lsp never dies of a closed pipe.
  jack_lsp 2>/dev/null | grep -xF "$1" >/dev/null
}

# Waits up to the given seconds for a process to end; fails if it does not.
wait_for_exit() {
  local pid="$1" seconds="$2"
  local deadline=$((SECONDS + seconds))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# Waits for JACK ports to appear while the process that makes them lives.
wait_for_ports() {
  local pid="$1" seconds="$2"
  shift 2
  local deadline=$((SECONDS + seconds)) port missing
  while :; do
    missing=""
    for port in "$@"; do jack_port_exists "$port" || missing="$port"; done
    [ -z "$missing" ] && return 0
    kill -0 "$pid" 2>/dev/null || die "the process that should make port '$missing' exited"
    [ "$SECONDS" -lt "$deadline" ] || die "port '$missing' did not appear within $seconds s"
    sleep 0.2
  done
}

# Starts an Xvfb of the test's own and exports DISPLAY for it. Never :0 or a
# low number: JUCE processes without DISPLAY (a plug-in in a headless host,
# another test) fall back on :0 and would attach to it. Xvfb writes the number
# once it accepts connections; a number in use makes it exit, and the next is tried.
start_xvfb() {
  local n=$((100 + $$ % 800)) tries=0 deadline
  while :; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || die "found no free X display number"
    n=$((n + 1))
    [ ":$n" != "$NO_DISPLAY" ] || continue
    [ -e "/tmp/.X$n-lock" ] && continue
    : >"$test_tmp/display"
    Xvfb ":$n" -displayfd 3 -nolisten tcp -noreset -screen 0 1280x800x24 \
      </dev/null >"$test_tmp/xvfb.log" 2>&1 3>"$test_tmp/display" &
    xvfb_pid=$!
    started_pids+=("$xvfb_pid")
    deadline=$((SECONDS + 30))
    until grep -qx "$n" "$test_tmp/display" 2>/dev/null; do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      [ "$SECONDS" -lt "$deadline" ] || die "Xvfb did not start within 30 s"
      sleep 0.1
    done
    if grep -qx "$n" "$test_tmp/display" 2>/dev/null; then break; fi
    wait "$xvfb_pid" 2>/dev/null || true # taken: try the next number
    unset 'started_pids[-1]'
  done
  export DISPLAY=":$n"
  log "Xvfb on $DISPLAY"
}
