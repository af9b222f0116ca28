#!/usr/bin/env bash
# Installs every Debian package the phone needs to build, run and be tested.
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config ccache ca-certificates openssl
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libqt6webenginecore6-bin
  qtkeychain-qt6-dev libbrotli-dev libspdlog-dev nlohmann-json3-dev
  libsqlite3-dev libcurl4-openssl-dev libssl-dev libglib2.0-dev libpulse-dev
  # build: the icon's sizes and the Debian package (CPack runs dpkg-shlibdeps and file)
  librsvg2-bin dpkg-dev file
  # run: the local SIP service and the system opener
  kamailio kamailio-websocket-modules kamailio-tls-modules kamailio-presence-modules xdg-utils
  # run: the local TURN relay (and the relay of the network cases)
  coturn
  # run: what the package depends on beyond its libraries
  qt6-qpa-plugins libsecret-1-0 hicolor-icon-theme desktop-file-utils
  # run: the icons of the screens (emoji and symbols)
  fonts-noto-color-emoji fonts-symbola
  # run and tests: trusting the local SIP service's CA in the web view's NSS store
  libnss3-tools
  # tests: host unit tests, the peer browser and the Secret Service
  libgtest-dev chromium gnome-keyring dbus libsecret-tools fonts-dejavu-core
  # tests: a private X server and a desktop's key presses and close requests;
  # the desktop metadata checks and the installed package on it
  xvfb python3-xlib appstream x11-apps x11-utils
  # tests: a desktop notification service on the private session bus
  python3-dbus python3-gi
  # tests: a screen reader's accessibility bus, its client (AT-SPI) and Orca
  at-spi2-core python3-pyatspi orca
  # tests: a private sound server with devices plugged in and pulled out, and what they play
  pulseaudio pulseaudio-utils
  # tests: the network rig of the network cases (namespaces, veth, NAT, drops)
  iproute2 nftables
  # tests: the threads' stacks of a phone that stops answering
  gdb
)

missing=()
# Node.js may come from elsewhere (its own npm included); take Debian's only when absent.
command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
