#!/bin/bash
# Installs what the build needs, with apt-get, only when it is missing.
set -euo pipefail
packages=(cmake ninja-build g++ binutils libgtest-dev libgmock-dev libbenchmark-dev libpng-dev pkg-config nettle-dev
          python3-numpy python3-pytest python3-setuptools python3-wheel python3-pip python3-venv "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
