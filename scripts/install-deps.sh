#!/usr/bin/env bash
# Installs the Debian packages the project needs:
#   install-deps.sh demo     what building and running the program needs (the demo)
#   install-deps.sh windows  what building the Windows program and its setup file needs
#   install-deps.sh          all of that and everything the tests, the checks and the packages need
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

demo_packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-svg-dev libgl-dev
    libftdi1-dev libarchive-dev
)
windows_packages=(
    cmake ninja-build
    g++-mingw-w64-x86-64 libz-mingw-w64-dev nsis icoutils librsvg2-bin
)
test_packages=(
    dpkg-dev lintian appstream
    libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
    gcc-mingw-w64-i686 gcc-mingw-w64-x86-64
    clang libclang-rt-14-dev clang-format
    wine wine64 fonts-wine
    umockdev libumockdev-dev libusb-1.0-0-dev
    xvfb xauth x11-apps x11-utils imagemagick dbus-daemon dbus-bin at-spi2-core libglib2.0-bin
)

case "${1:-test}" in
    demo) packages=("${demo_packages[@]}") ;;
    windows) packages=("${windows_packages[@]}") ;;
    test) packages=("${demo_packages[@]}" "${windows_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 [demo|windows|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
