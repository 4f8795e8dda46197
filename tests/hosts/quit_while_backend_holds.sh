#!/usr/bin/env bash
# Quits the standalone application (its window closed as a user does) or jalv
# with the LV2 plug-in (its input closed) while the backend holds back its
# answer to one request, and expects the quit to be as prompt as it is
# otherwise: neither the closing window nor the host's thread may wait for the
# request's 30 s time-out. The test build names one closed loopback port for
# every network service; the test runs in a private network namespace, where a
# stand-in of the backend takes that port, trusted through SSL_CERT_FILE.
#   quit_while_backend_holds.sh standalone <executable> <title> <fixture tool> <backend host> <held path>
#   quit_while_backend_holds.sh lv2 <bundle> <plug-in URI> <fixture tool> <backend host> <held path>
# The held path is below the API's base path ("/status", "/rooms", "/news",
# "/update/software"); a login is stored, so that the start-up goes on past the
# login check to the catalogue. A held path of "-" holds nothing and quits once
# the start-up has asked for its last answer (the software update): the times
# to compare with. AURALITH_QUIT_DEADLINE (seconds, default 10)
# bounds the quit; the times are logged either way. Exits 77 (skipped) where no
# private network namespace can be made.

if [ -z "${AURALITH_PRIVATE_NETWORK:-}" ]; then
  unshare --user --map-root-user --net true 2>/dev/null || {
    echo "SKIP: no private network namespace (unshare --user --net) on this machine"
    exit 77
  }
  AURALITH_PRIVATE_NETWORK=1 exec unshare --user --map-root-user --net bash "$0" "$@"
fi

# shellcheck source-path=SCRIPTDIR source=hostlib.sh
source "$(dirname "${BASH_SOURCE[0]}")/hostlib.sh"

kind="${1:?standalone or lv2}"
target="$(realpath "${2:?executable or bundle}")"
name="${3:?window title or plug-in URI}"
fixture="$(realpath "${4:?fixture tool}")"
backend_host="${5:?backend host of the build}"
held="${6:?held path}"
deadline_s="${AURALITH_QUIT_DEADLINE:-10}"
port="${backend_host##*:}"
port="${port%%/*}"
[[ "$port" =~ ^[0-9]+$ ]] || die "the backend host $backend_host names no port"

make_test_home
ip link set lo up || die "could not bring up the loopback interface"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1" -keyout "$test_tmp/key.pem" -out "$test_tmp/cert.pem" \
  >"$test_tmp/openssl.log" 2>&1 || die "could not make the stand-in's certificate"
# OpenSSL's default trust store: the REST client's is the only one that matters here.
export SSL_CERT_FILE="$test_tmp/cert.pem"

timeout 60 "$fixture" store-login "$HOME" >"$test_tmp/store-login.log" 2>&1 || die "could not store a login"

requests="$test_tmp/requests.txt"
start_bg backend "$PYTHON3" "$HOSTS_DIR/standin_backend.py" --port "$port" \
  --cert "$test_tmp/cert.pem" --key "$test_tmp/key.pem" --log "$requests" --hold "$held"
backend_pid=$last_pid
listening() { grep -qx listening "$requests" 2>/dev/null; }
wait_until 20 "the stand-in listening on port $port" listening

if [ "$held" = - ]; then
  held_line="/api/v5/auralith/update/software"
else
  held_line="/api/v5/auralith$held held"
fi
request_held() {
  kill -0 "$backend_pid" 2>/dev/null || die "the stand-in exited"
  grep -q " $held_line\$" "$requests" 2>/dev/null
}

ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

case "$kind" in
standalone)
  without_audio_server
  start_xvfb
  start_app_window "$name" 200 100 "$target"
  wait_until 60 "the request for $held" request_held
  log "the application waits for $held; closing its window"
  asked=$(date +%s%N)
  "${XWINDOW[@]}" close "$win" || die "could not ask the window to close"
  timeout $((deadline_s + 30)) "${XWINDOW[@]}" gone "$win" --timeout $((deadline_s + 20)) ||
    die "the window did not go"
  window_ms=$(ms_since "$asked")
  wait_for_exit "$app_pid" $((deadline_s + 40)) || die "the application did not quit"
  exit_ms=$(ms_since "$asked")
  status=0
  wait "$app_pid" || status=$?
  [ "$status" -eq 0 ] || die "the application exited with status $status"
  log "window gone after $window_ms ms, process ended after $exit_ms ms ($held held)"
  ;;
lv2)
  start_jackd 48000 1024
  start_jalv "$target" "$name"
  wait_until 60 "the request for $held" request_held
  log "the plug-in waits for $held; closing jalv's input"
  asked=$(date +%s%N)
  exec 3>&-
  wait_for_exit "$jalv_pid" $((deadline_s + 40)) || die "jalv did not quit"
  exit_ms=$(ms_since "$asked")
  wait "$jalv_pid" || die "jalv exited with status $?"
  log "jalv ended after $exit_ms ms ($held held)"
  ;;
*) die "no such kind: $kind" ;;
esac

[ "$exit_ms" -le $((deadline_s * 1000)) ] || die "quitting took $exit_ms ms, more than $deadline_s s"
log "PASS"
