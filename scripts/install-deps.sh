#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run loomway and kestrup.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  libpoco-dev libexpat1-dev
  libboost-dev libboost-filesystem-dev libboost-system-dev libboost-regex-dev libboost-date-time-dev
  libcrypto++-dev libsqlite3-dev libctemplate-dev picojson-dev libicu-dev libssl-dev
  sqlite3 openssl curl lighttpd python3
  chromium chromium-driver python3-selenium fonts-noto-cjk
  python3-aiosmtpd
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
