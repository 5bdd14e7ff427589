#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the fuzzers and the end-to-end runs need,
# skipping those already present. Runs as root, or through sudo when it is not.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev
  libhidapi-dev
  libjpeg62-turbo-dev
  libpulse-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-dejavu-core
  xvfb xdotool x11-utils x11-xserver-utils trayer openbox
  pulseaudio pulseaudio-utils
  python3 python3-jsonschema
  nlohmann-json3-dev
  libsystemd-dev libudev-dev
  libpng-dev libgif-dev libwebp-dev
  xfonts-base
  libmosquitto-dev mosquitto openssl
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin
  clang-format clang-tidy
  dpkg-dev lintian appstream desktop-file-utils file
  bash-completion zsh fish
  g++-mingw-w64-x86-64-posix googletest wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
