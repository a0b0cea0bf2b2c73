#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the lab need.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libgl-dev
  libsqlite3-dev sqlite3 libyaml-cpp-dev libpcap-dev libasio-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang clang-tidy libclang-rt-14-dev libgcc-12-dev openssl
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  libwireshark-data
  fonts-inter fonts-noto-core fonts-jetbrains-mono qt6-translations-l10n
  iputils-ping iputils-arping iproute2 nftables dnsmasq samba avahi-daemon vde-switch vde-wirefilter
  tcpdump socat python3 procps util-linux udhcpc
  xvfb xauth libx11-dev libxtst-dev
  librsvg2-bin icoutils desktop-file-utils x11-utils libglib2.0-bin xdg-utils
)

# Only unpacked for the build: three Arabic weights come from it.
UNPACKED=("fonts-noto-extra=NotoSansArabic-*.ttf")

bash "$(dirname "$0")/ensure-packages.sh" "${PACKAGES[@]}"
exec bash "$(dirname "$0")/unpack-packages.sh" "${UNPACKED[@]}"
