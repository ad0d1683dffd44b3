#!/usr/bin/env bash
# Installs what building for Windows needs and cross-compiles, with MinGW-w64, the updater's
# Windows program, the connection doctor and the setup file that installs them:
#   build/mingw/halvenmark-updater-VERSION-setup.exe
# (scripts/windows-check.sh builds the same and proves it under wine.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh windows
cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVENMARK_GUI=OFF -DHALVENMARK_TESTS=OFF > /dev/null
cmake --build build/mingw --target halvenmark_setup
ls build/mingw/halvenmark-updater-*-setup.exe
