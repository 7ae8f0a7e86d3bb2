#!/usr/bin/env bash
# Installs the Debian packages that building, running, testing and packaging need.
set -euo pipefail
packages=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
    libsqlite3-dev sqlite3 libgtest-dev libsodium-dev libicu-dev libzxcvbn-dev
    fonts-ipafont-gothic
    xdg-utils
    xvfb xauth xdotool xclip imagemagick openbox x11-utils libxcb1-dev
    dbus-daemon
    clang libclang-rt-14-dev clang-format
    dpkg-dev librsvg2-bin desktop-file-utils appstream
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
