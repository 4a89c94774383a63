#!/usr/bin/env bash
# Installs the Debian packages the client, its tools and its tests need.
# Safe to run again: apt-get is quick when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  qtbase5-dev qtbase5-dev-tools libqt5websockets5-dev libqt5svg5-dev
  qtdeclarative5-dev qtquickcontrols2-5-dev
  qml-module-qtquick2 qml-module-qtquick-controls2 qml-module-qtquick-controls
  qml-module-qtquick-layouts qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  qml-module-qttest qml-module-qtqml-models2 qml-module-qtquick-dialogs
  libqt5webkit5-dev qtmultimedia5-dev libqt5sql5-sqlite qttranslations5-l10n
  libprotobuf-dev protobuf-compiler
  libqcustomplot-dev libquazip1-qt5-dev rapidjson-dev
  libsodium-dev libsqlite3-dev sqlite3
  libxlsxwriter-dev poppler-utils
  libcpp-httplib-dev libssl-dev openssl
  clang libclang-rt-14-dev
  xvfb xauth valgrind openbox xdotool imagemagick x11-utils locales
  libjs-leaflet fonts-dejavu-core libjs-d3
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "[install-deps] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "[install-deps] all packages present"
fi

# The program is used and tested under a Russian locale too (numbers written by
# the C library follow it), so the machine must have it.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  echo "[install-deps] generating the ru_RU.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
