#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: packages
# already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

build_pkgs=(
  g++ cmake ninja-build pkg-config ccache git
  juce-modules-source
  libgtest-dev libgmock-dev libbenchmark-dev
  libcpprest-dev libboost-system-dev libboost-dev
  libssl-dev libcurl4-openssl-dev libbrotli-dev zlib1g-dev libfftw3-dev libhwy-dev
  libpng-dev libjpeg62-turbo-dev
  libpulse-dev libdbus-1-dev
  # The PipeWire layer's headers; the library itself is loaded at run time.
  libpipewire-0.3-dev
  libopenal-data
  fonts-dejavu-core
  # The pictures are made from SVG drawings (JPEGs through ImageMagick); the
  # embedded fonts and the drawings' text come from these font packages.
  librsvg2-bin imagemagick fonts-inter fonts-liberation2
  # The program opens its web links with xdg-open.
  xdg-utils
)
# Hosts written by others, used by the integration tests, and the screen smoke test;
# a PulseAudio daemon, PipeWire with its PulseAudio service and session manager
# (which needs a session bus), and their clients for the system-wide engine's
# tests (each test starts servers of its own in a private folder).
test_pkgs=(
  pulseaudio pulseaudio-utils
  pipewire pipewire-pulse wireplumber dbus
  # pw-cat, pw-metadata and pw-loopback (the graph's own loopback, the
  # benchmark's yardstick).
  pipewire-bin
  xvfb x11-apps xdotool
  jackd2 jalv lilv-utils sox
  ardour
  python3-jack-client python3-numpy python3-soundfile python3-xlib
)

wanted=("${build_pkgs[@]}")
if [ "${1:-}" != "--build-only" ]; then wanted+=("${test_pkgs[@]}"); fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
