#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need.
# As root it installs what is missing; otherwise it prints the apt-get line and fails.
set -euo pipefail
packages=(
  cmake make g++ pkg-config
  libgtest-dev libbenchmark-dev
  libsdl2-dev libgif-dev libpng-dev
  clang libclang-rt-dev
  ffmpeg xvfb xfonts-base xdotool imagemagick python3 python3-pil
  libimagequant-dev espeak-ng mate-backgrounds bash-completion
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
$line
