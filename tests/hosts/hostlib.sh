# shellcheck shell=bash disable=SC2034
# Shared by the host tests (sourced, not run). Gives each test a fresh HOME,
# its own JACK server or X display, bounded waits, and a trap that stops every
# process the test started, whatever way it ends.

set -euo pipefail

PYTHON3="${PYTHON3:-/usr/bin/python3}"
HOSTS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
AUDIOCHECK=("$PYTHON3" "$HOSTS_DIR/audiocheck.py")
XWINDOW=("$PYTHON3" "$HOSTS_DIR/xwindow.py")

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
  # A test's own clean-up, once its processes are gone.
  if declare -F test_cleanup >/dev/null; then test_cleanup || true; fi
  if [ "$rc" -ne 0 ] && [ -n "$test_tmp" ]; then dump_logs; fi
  if [ -n "$test_tmp" ] && [ -z "${AURALITH_KEEP_TEST_DIR:-}" ]; then rm -rf "$test_tmp"; fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A fresh HOME and per-user folders, so neither the product nor the hosts read
# or write the real user's files. Unless told "--first-start", the home holds
# the product's state with the product switched off (write_plugin_off_state).
# shellcheck disable=SC2120 # the one argument is optional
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
  # Nor the sound server of whoever runs this: the only one a client may
  # reach is one the test starts in its own runtime folder (start_pulse).
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  unset PULSE_SINK PULSE_SOURCE
  # No display either. JUCE falls back on :0 when DISPLAY is empty, so a
  # plug-in in a headless host would attach to whatever X server runs there
  # (another test's Xvfb) and die with it: name one that does not exist.
  export DISPLAY="$NO_DISPLAY"
  cd "$test_tmp"
  [ "${1:-}" = --first-start ] || write_plugin_off_state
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

# A PulseAudio daemon of the test's own in its runtime folder, with no
# configuration but null sinks ("name:channels:rate" each; the first is the
# default), float samples so that what passes through is unchanged.
start_pulse() {
  PULSE_SINKS=("$@")
  local args=(-n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr
    --load=module-native-protocol-unix) spec name channels rate
  for spec in "$@"; do
    IFS=: read -r name channels rate <<<"$spec"
    args+=("--load=module-null-sink sink_name=$name format=float32le channels=$channels rate=$rate")
  done
  start_bg pulse pulseaudio "${args[@]}"
  pulse_pid=$last_pid
  local deadline=$((SECONDS + 20))
  until timeout 10 pactl info >/dev/null 2>&1; do
    kill -0 "$pulse_pid" 2>/dev/null || die "pulseaudio exited"
    [ "$SECONDS" -lt "$deadline" ] || die "pulseaudio did not start within 20 s"
    sleep 0.2
  done
  # Not after a restart: the application may have connected and made its
  # capture sink the default already.
  if [ -z "${RESTARTING:-}" ]; then
    IFS=: read -r name _ <<<"$1"
    pactl set-default-sink "$name"
  fi
  log "PulseAudio up in $XDG_RUNTIME_DIR (sinks: $*)"
}

# PipeWire with its session manager and its PulseAudio service, in the test's
# runtime folder, on a session bus of the test's own (WirePlumber needs one),
# with the same null sinks as start_pulse ("name:channels:rate"; the first is
# the default). Clients reach it as they reach PulseAudio.
start_pipewire() {
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$test_tmp/bus"
  start_bg dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
  start_bg pipewire pipewire
  local deadline=$((SECONDS + 20))
  until [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do
    [ "$SECONDS" -lt "$deadline" ] || die "pipewire did not start within 20 s"
    sleep 0.1
  done
  start_bg wireplumber wireplumber
  PIPEWIRE_SINKS=("$@")
  start_pipewire_pulse
  log "PipeWire up in $XDG_RUNTIME_DIR (sinks: $*)"
}

# PipeWire's PulseAudio service alone, and the null sinks it makes (they go
# when it does, as a restarted server finds the machine's devices again).
start_pipewire_pulse() {
  start_bg pipewire-pulse pipewire-pulse
  pulse_pid=$last_pid
  local deadline=$((SECONDS + 20)) spec name channels rate
  until timeout 10 pactl info >/dev/null 2>&1; do
    kill -0 "$pulse_pid" 2>/dev/null || die "pipewire-pulse exited"
    [ "$SECONDS" -lt "$deadline" ] || die "pipewire-pulse did not answer within 20 s"
    sleep 0.1
  done
  for spec in "${PIPEWIRE_SINKS[@]}"; do
    IFS=: read -r name channels rate <<<"$spec"
    load_null_sink "$name" "$channels" "$rate"
  done
  if [ -z "${RESTARTING:-}" ]; then
    IFS=: read -r name _ <<<"${PIPEWIRE_SINKS[0]}"
    # The default lives in metadata the session manager makes: until it runs,
    # PipeWire's service cannot set it ("Not supported").
    wait_until 20 "the default sink $name" set_default_sink_to "$name"
  fi
}
set_default_sink_to() { pactl set-default-sink "$1" 2>/dev/null && [ "$(pactl get-default-sink)" = "$1" ]; }

# A null sink on the running server, as a device being plugged in.
load_null_sink() {
  pactl load-module module-null-sink "sink_name=$1" format=float32le "channels=$2" "rate=$3" >/dev/null ||
    die "could not make the sink $1"
  wait_until 10 "the sink $1" sink_exists "$1"
}
sink_exists() { pactl list sinks short | cut -f2 | grep -qxF "$1"; }

# What a sound server's clients see, through pactl: the sinks' names, the
# default sink, and the sink a process's first stream plays into (empty when
# it plays none).
sinks() { pactl list sinks short | cut -f2; }
default_sink() { pactl get-default-sink; }
sink_of_pid() {
  "$PYTHON3" - "$1" <<'PY'
import json, subprocess, sys
pid = sys.argv[1]
run = lambda *a: json.loads(subprocess.check_output(["pactl", "--format=json", *a]))
names = {s["index"]: s["name"] for s in run("list", "sinks")}
for i in run("list", "sink-inputs"):
    if i["properties"].get("application.process.id") == pid:
        print(names.get(i["sink"], ""))
        break
PY
}

# start_sound_server pulseaudio|pipewire <sink>...: either server, the same to clients.
start_sound_server() {
  SOUND_SERVER="$1"
  shift
  case "$SOUND_SERVER" in
  pulseaudio) start_pulse "$@" ;;
  pipewire) start_pipewire "$@" ;;
  *) die "no such sound server: $SOUND_SERVER" ;;
  esac
}

# What a client sees of a server crash or restart: the PulseAudio service
# ends at once, and a new one starts with the same devices; which is the
# default is the server's own choice.
restart_sound_service() {
  kill -KILL "$pulse_pid"
  wait "$pulse_pid" 2>/dev/null || true
  case "$SOUND_SERVER" in
  pulseaudio) RESTARTING=1 start_pulse "${PULSE_SINKS[@]}" ;;
  pipewire) RESTARTING=1 start_pipewire_pulse ;;
  esac
}

# Holds once a shell condition holds, waiting at most the given milliseconds.
within_ms() {
  local limit="$1" what="$2" start now
  shift 2
  start=$(date +%s%N)
  until "$@"; do
    now=$(date +%s%N)
    [ $(((now - start) / 1000000)) -lt "$limit" ] || die "$what did not happen within $limit ms"
    sleep 0.02
  done
  now=$(date +%s%N)
  log "$what after $(((now - start) / 1000000)) ms"
}

# Waits up to the given seconds for a shell condition to hold.
wait_until() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || die "$what did not happen within $seconds s"
    sleep 0.2
  done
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

# Keeps an application running for three seconds, failing if it exits.
expect_running_for_3s() {
  local pid="$1"
  for _ in 1 2 3 4 5 6; do
    sleep 0.5
    kill -0 "$pid" 2>/dev/null || die "the application exited while running"
  done
}

# Closes an application's window as a user does and expects it to quit cleanly.
# The application asks for the native title bar, which a display without a
# window manager does not draw: the window is closed as a window manager's
# close button does.
close_window_and_expect_clean_exit() {
  local win="$1" pid="$2" status=0
  "$PYTHON3" "$HOSTS_DIR/xwindow.py" close "$win" || die "could not ask the window to close"
  wait_for_exit "$pid" 30 || die "the application did not quit within 30 s of being asked to close"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || die "the application exited with status $status"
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

# The standalone application finds no audio server and starts none.
without_audio_server() {
  export JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
  export JACK_DEFAULT_SERVER="auralith-none-$$"
}

# start_app_window <title> <min width> <min height> <command...>: starts an
# application on the test's X server (start_xvfb first) and waits until its
# window of that title is mapped at least that large and its place has
# settled: it can be mapped before it takes the editor's size, since the
# editor decodes every embedded picture as it is built, and it is mapped at
# (0, 0) before the wrapper centres it. Sets app_pid, app_title and the
# window's win, x, y, w, h.
start_app_window() {
  local title="$1" min_w="$2" min_h="$3" deadline
  shift 3
  "${XWINDOW[@]}" prepare || die "could not prepare the X server"
  start_bg app "$@"
  app_pid=$last_pid
  app_title="$title"
  read -r win x y w h < <(timeout 90 "${XWINDOW[@]}" wait "$title" --timeout 60 --pid "$app_pid") ||
    die "no window titled '$title' appeared"
  deadline=$((SECONDS + 30))
  until [ "$w" -ge "$min_w" ] && [ "$h" -ge "$min_h" ]; do
    [ "$SECONDS" -lt "$deadline" ] || die "the window stayed smaller than ${min_w}x${min_h}: ${w}x${h}"
    sleep 0.2
    read -r win x y w h < <(timeout 30 "${XWINDOW[@]}" wait "$title" --timeout 10 --pid "$app_pid") ||
      die "the window titled '$title' went away"
  done
  win=""
  read_window_place || true
}

# read_window_place: reads the place and size of the window start_app_window
# opened again into win, x, y, w, h; when they differ from what the script
# held, it waits until they have stayed the same for a second. Scripts that
# click call it before acting, so that a window moved since (by the wrapper,
# or a window manager) is not missed. Returns 1 when the place had moved.
read_window_place() {
  local now
  now="$(timeout 30 "${XWINDOW[@]}" wait "$app_title" --timeout 10 --pid "$app_pid")" ||
    die "the window titled '$app_title' went away"
  [ "$now" = "${win:-} ${x:-} ${y:-} ${w:-} ${h:-}" ] && return 0
  read -r win x y w h < <(timeout 60 "${XWINDOW[@]}" wait "$app_title" --timeout 30 --settled 1 --pid "$app_pid") ||
    die "the window titled '$app_title' did not settle in one place"
  return 1
}

# Replaces the home's state with the room fixture: a downloaded space and
# binaural profile, and a state file that selects them with the product on.
make_room_home() {
  local fixture="$1"
  [ -x "$fixture" ] || die "no fixture tool at $fixture"
  timeout 60 "$fixture" make-home "$HOME" >"$test_tmp/make-home.log" 2>&1 ||
    die "the fixture tool could not make the home"
}

# The offline rendering of a file through the product in the test's home.
render_offline() {
  local fixture="$1" input="$2" output="$3"
  shift 3
  timeout 120 "$fixture" render "$HOME" "$input" "$output" "$@" >"$test_tmp/render.log" 2>&1 ||
    die "the offline rendering failed"
}

# Runs an LV2 bundle in jalv as the JACK client "auralith_fx" on the test's
# JACK server (start_jackd first) and waits for its stereo ports. Only that
# bundle is visible to jalv: a link to it stands alone on LV2_PATH.
JALV_IN=(auralith_fx:audio_in_1 auralith_fx:audio_in_2)
JALV_OUT=(auralith_fx:audio_out_1 auralith_fx:audio_out_2)
start_jalv() {
  local bundle="$1" uri="$2"
  [ -f "$bundle/manifest.ttl" ] || die "no LV2 bundle at $bundle"
  mkdir -p "$test_tmp/lv2"
  ln -s "$bundle" "$test_tmp/lv2/$(basename "$bundle")"
  export LV2_PATH="$test_tmp/lv2"

  # jalv quits when its console input ends: hold a pipe open for it and close it
  # to ask jalv to leave.
  mkfifo "$test_tmp/jalv.in"
  exec 3<>"$test_tmp/jalv.in"
  jalv -x -n auralith_fx "$uri" <"$test_tmp/jalv.in" >"$test_tmp/jalv.log" 2>&1 3>&- &
  jalv_pid=$!
  started_pids+=("$jalv_pid")

  wait_for_ports "$jalv_pid" 30 "${JALV_IN[@]}" "${JALV_OUT[@]}"
}

# Plays a file through jalv and records its output, from the first frame played.
play_through_jalv() {
  local input="$1" output="$2"
  shift 2
  log "playing the signal through jalv"
  timeout 60 "${AUDIOCHECK[@]}" playrec --input "$input" --output "$output" \
    --play-to "${JALV_IN[0]}" --play-to "${JALV_IN[1]}" \
    --record "${JALV_OUT[0]}" --record "${JALV_OUT[1]}" \
    --wait 30 "$@" || die "playing through jalv failed"
  kill -0 "$jalv_pid" 2>/dev/null || die "jalv exited during the run"
}

# A clean exit: jalv leaves when its input closes.
quit_jalv() {
  exec 3>&-
  wait_for_exit "$jalv_pid" 20 || die "jalv did not quit within 20 s of its input closing"
  wait "$jalv_pid" || die "jalv exited with status $?"
}

# Runs a VST3 bundle on a track of a headless Ardour session fed by the dummy
# backend's noise (ardour_passthrough.lua) for the given seconds, and leaves in
# $test_tmp what went into the plug-in's track (ref.wav) and what came out of
# it (fx.wav), each a stereo file of the same frames.
record_in_ardour() {
  local bundle="$1" name="$2" seconds="$3"
  [ -d "$bundle/Contents" ] || die "no VST3 bundle at $bundle"
  # Ardour looks for VST3 bundles in ~/.vst3 among others; our HOME is the test's.
  mkdir -p "$HOME/.vst3"
  ln -s "$bundle" "$HOME/.vst3/$(basename "$bundle")"

  # Headless Ardour only reads its plug-in cache; its scanner writes the entry.
  # That the scanner loads the module and finds the plug-in is a check of its own.
  log "scanning the VST3 bundle"
  LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner -v "$HOME/.vst3/$(basename "$bundle")" \
    >"$test_tmp/scanner.log" 2>&1 || die "ardour-vst3-scanner failed on the bundle"
  grep -qF "Found Plugin: $name" "$test_tmp/scanner.log" || die "ardour-vst3-scanner did not find '$name'"

  # Ardour runs on its own dummy backend: no audio server to start.
  log "recording through the plug-in in Ardour"
  local session="$test_tmp/session" status=0
  timeout 180 ardour7-lua "$HOSTS_DIR/ardour_passthrough.lua" "$session" "$name" VST3 "$seconds" \
    </dev/null >"$test_tmp/ardour.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || die "Ardour's session script failed (status $status)"
  grep -qx "closed" "$test_tmp/ardour.log" || die "Ardour did not close the session"

  local take track side files=()
  for track in ref fx; do
    files=()
    for side in L R; do
      mapfile -t take < <(find "$session/interchange" -name "Take*_${track}_rec-*%$side.wav")
      [ ${#take[@]} -eq 1 ] || die "expected one recording of ${track}_rec ($side), found ${#take[@]}"
      files+=("${take[0]}")
    done
    "${AUDIOCHECK[@]}" join "$test_tmp/$track.wav" "${files[@]}"
  done
}

# How long the machine itself stops while a recording is made: a thread at
# real-time priority that only sleeps measures it (audiocheck.py
# watch-stalls). Started just before the recorder. stop_stall_watch sets
# machine_stall_args for audiocheck's gaps: the longest stop in seconds, and
# each stop with its time, so that a gap where the machine itself stopped is
# not counted. (Not in a subshell: only this shell can wait for the watcher
# to have written it.)
start_stall_watch() {
  rm -f "$test_tmp/stalls.txt"
  start_bg stalls "${AUDIOCHECK[@]}" watch-stalls "$test_tmp/stalls.txt"
  stall_watch_pid=$last_pid
  stall_watch_from="$(date +%s.%N)"
}
stop_stall_watch() {
  kill -TERM "$stall_watch_pid" 2>/dev/null || true
  wait "$stall_watch_pid" 2>/dev/null || true
  cat "$test_tmp/stalls.log" >&2
  local longest
  longest="$(head -n 1 "$test_tmp/stalls.txt" 2>/dev/null || true)"
  [ -n "$longest" ] || longest=0
  machine_stall_args=(--machine-stall "$longest")
  if [ -s "$test_tmp/stalls.txt" ]; then
    machine_stall_args+=(--machine-stalls "$test_tmp/stalls.txt" --recorded-from "$stall_watch_from")
  fi
}
