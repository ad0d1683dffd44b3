#!/usr/bin/env bash
# The Windows build, made and proven on Linux: cross-compiles the core library, the bench, the
# core tests, the updater's Win32 window, the doctor, the simulated ftd2xx.dll and the setup file
# for 64-bit Windows with MinGW-w64; then, under wine where wine serves, runs the core tests and
# a bench run, works the updater's window through a flash, and installs, runs and uninstalls the
# setup file.
set -euo pipefail
host_build=${1:-build/ci}  # the Linux build whose bench output the Windows one must match
cd "$(dirname "$0")/.."
cmake -S . -B build/mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVENMARK_GUI=OFF -DHALVENMARK_TESTS=ON -DHALVENMARK_WERROR=ON > /dev/null
cmake --build build/mingw --target halvenmark_tests halvenmark-bench halvenmark-doctor ftd2xx_standin ftd2xx_incomplete \
    halvenmark-updater halvenmark_simulated_d2xx window-remote planted_ftd2xx halvenmark-updater-console halvenmark_setup

wine=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
if [ -z "$wine" ]; then
    echo "wine is not installed: the Windows build compiled, its tests did not run"
    exit 0
fi
export WINEDEBUG=-all WINEPREFIX="$PWD/build/mingw/wineprefix"
# The stand-ins for the maker's updater program, which the Linux build makes with MinGW-w64: the
# tests hold the program's own resource reader to Windows' own beside them.
cp "$host_build"/tests/makers-program/makers-updater-{32,64}.exe build/mingw/tests/
log=build/mingw/tests.log
# The window's own tests make windows: a display for them.
(cd build/mingw/tests && timeout 900 xvfb-run -a "$wine" halvenmark_tests.exe 2>&1 | tr -d '\r' > ../tests.log) || true
grep -E "^\[  (PASSED|FAILED)" "$log" || true
grep -q "^\[  PASSED  \] [0-9]* tests\.$" "$log" && ! grep -q "^\[  FAILED  \]" "$log" || {
    tail -n 40 "$log"
    echo "the core tests failed on Windows"
    exit 1
}
# The same run gives the same lines on both systems.
linux=$("$host_build"/tools/halvenmark-bench --memory --device 0x09 2>&1)
windows=$(timeout 300 "$wine" build/mingw/tools/halvenmark-bench.exe --memory --device 0x09 2>&1 | tr -d '\r')
[ "$linux" = "$windows" ] || { echo "bench output differs on Windows:"; diff <(echo "$linux") <(echo "$windows"); exit 1; }
echo "bench on Windows: same output as on Linux"
# The window as a user works it, and the setup file as a user installs it.
tests/win32/window-under-wine.sh build/mingw "$host_build"
tests/win32/profiles-under-wine.sh build/mingw "$host_build"
tests/win32/commands-under-wine.sh build/mingw "$host_build"
tests/win32/setup-under-wine.sh build/mingw "$host_build"
