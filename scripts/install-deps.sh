#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it does nothing; otherwise one apt-get update.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format-14
  libwxgtk3.2-dev libssl-dev openssl libgtest-dev libgmock-dev
  libsecret-1-dev gnome-keyring dbus dbus-x11 libsecret-tools
  libmediainfo0v5 gettext locales-all vsftpd lame curl
  python3 python3-pyftpdlib iproute2 iputils-ping procps
  xvfb xauth openbox xdotool imagemagick fonts-liberation fonts-wqy-microhei trayer
  samba smbclient libglib2.0-bin gvfs-backends gvfs-fuse
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
[ "$(id -u)" -eq 0 ] || SUDO=(sudo -E)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
