#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the program needs.
# Does nothing when all of them are present already.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-private-dev qttranslations5-l10n libqt5svg5-dev
  libsqlite3-dev qtpdf5-dev libcpp-httplib-dev zlib1g-dev libisal-dev
  fonts-noto-cjk fonts-wqy-microhei
  python3 python3-openpyxl
  bindfs acl
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
