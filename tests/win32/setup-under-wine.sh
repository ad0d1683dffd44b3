#!/usr/bin/env bash
# The Windows setup file as a user meets it, under wine on Xvfb in a fresh prefix: a silent
# install puts the updater, the doctor, their documentation, the Start menu entries and the
# entry in the installed programs in place, and no ftd2xx.dll; the installed updater installs a
# firmware pack from its zip as the user's and then, over the simulated ftd2xx.dll put where
# FTDI's driver puts it, flashes a device with it to "Flash Complete!" with the memory of the
# Linux bench's run; the same with the maker's updater program in place of the pack; a silent
# uninstall leaves nothing of the setup's, and the user's pack where it was.
#   setup-under-wine.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
windows=$(realpath "$1")
linux=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
setup=$(ls "$windows"/halvenmark-updater-*-setup.exe)
work="$windows/wine-setup-tests"
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$windows/wine-setup"
rm -rf "$WINEPREFIX"  # a machine the updater was never on
# shellcheck source=tests/win32/wine-prefix.sh
source "$root/tests/win32/wine-prefix.sh"
trap 'wineserver -k 2> /dev/null || true' EXIT
# shellcheck source=tests/win32/wine-steps.sh
source "$root/tests/win32/wine-steps.sh"

drive="$WINEPREFIX/drive_c"
folder="$drive/Program Files/Halvenmark Firmware Updater"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HalvenmarkFirmwareUpdater'
installed=(halvenmark-updater.exe halvenmark-doctor.exe uninstall.exe docs/halvenmark-updater.txt
    docs/halvenmark-doctor.txt docs/LICENSE.txt)
links=("Halvenmark Firmware Updater.lnk" "Halvenmark Connection Doctor.lnk")
present() { # what of the setup's files, links and registry entry is on the machine
    local file
    for file in "${installed[@]}"; do [ ! -e "$folder/$file" ] || echo "$file"; done
    [ ! -d "$folder" ] || echo "the program folder"
    for file in "${links[@]}"; do [ ! -e "$menu/$file" ] || echo "Start menu: $file"; done
    "$wine" reg query "$key" /v DisplayName /reg:64 < /dev/null 2>&1 | tr -d '\r' |
        sed -n 's/^ *DisplayName *REG_SZ *\(.*\)$/installed programs: \1/p'
}
expected_present() {
    printf '%s\n' "${installed[@]}" "the program folder"
    printf 'Start menu: %s\n' "${links[@]}"
    echo "installed programs: Halvenmark Firmware Updater"
}

echo "--- a silent install"
check "nothing of the updater before" "" "$(present)"
"$wine" "$setup" /S < /dev/null > /dev/null 2>&1
check "the setup puts every part in place" "$(expected_present)" "$(present)"
check "the setup brings no ftd2xx.dll" "" "$(find "$drive" -iname ftd2xx.dll)"
check "the uninstaller is registered" "\"C:\\Program Files\\Halvenmark Firmware Updater\\uninstall.exe\" /S" \
    "$("$wine" reg query "$key" /v QuietUninstallString /reg:64 < /dev/null 2>&1 | tr -d '\r' |
        sed -n 's/^ *QuietUninstallString *REG_SZ *\(.*\)$/\1/p')"

echo "--- the installed updater takes a firmware pack and flashes through the D2XX library"
program="C:\\Program Files\\Halvenmark Firmware Updater\\halvenmark-updater.exe"
status=0
"$wine" "$program" --install-firmware "$pack_zip" < /dev/null > "$work/install.out" 2>&1 || status=$?
check "the pack, as the maker's zip, installs" "0" "$status"
user_pack() { ls "$drive"/users/*/AppData/Local/Halvenmark/firmware/jpg/400.bin 2> /dev/null || true; }
check "the pack is the user's" "1" "$(user_pack | grep -c .)"
# FTDI's driver puts its library into the system folder, where the updater finds it.
cp "$windows/sim/ftd2xx.dll" "$drive/windows/system32/"
HALVENMARK_SIM_D2XX="--device 0x30 --report $(winpath "$work/report.txt")" \
    "$wine" "$program" < /dev/null > "$work/updater.out" 2>&1 &
updater=$!
remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    sleep 600 press "Flash Device" wait-status "Flash Complete!" 60 close gone 20 > /dev/null
ended "$updater" 20 || true
check "the device's memory is the simulated run's" \
    "$(bench --memory | memory_lines)" "$(memory_lines < "$work/report.txt")"

echo "--- the installed updater takes the maker's updater program and flashes what it carries"
cp "$linux/tests/makers-program/makers-updater-32.exe" "$work/"
status=0
"$wine" "$program" --install-firmware "$(winpath "$work/makers-updater-32.exe")" < /dev/null \
    > "$work/install-program.out" 2>&1 || status=$?
check "the maker's program installs as the user's pack" "0" "$status"
check "the pack says which program it came from" "from-program makers-updater-32.exe" \
    "$(grep '^from-program ' "$drive"/users/*/AppData/Local/Halvenmark/firmware/manifest.txt | tr -d '\r')"
HALVENMARK_SIM_D2XX="--device 0x09 --report $(winpath "$work/report-program.txt")" \
    "$wine" "$program" < /dev/null > "$work/updater-program.out" 2>&1 &
updater=$!
remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    sleep 600 press "Flash Device" wait-status "Flash Complete!" 120 close gone 20 > /dev/null
ended "$updater" 20 || true
check "the device's memory is what the Linux bench leaves with the same program" \
    "$("$linux/tools/halvenmark-bench" --memory --device 0x09 \
        --firmware "$work/makers-updater-32.exe" | memory_lines)" \
    "$(memory_lines < "$work/report-program.txt")"
rm "$drive/windows/system32/ftd2xx.dll"

echo "--- a silent uninstall"
"$wine" "C:\\Program Files\\Halvenmark Firmware Updater\\uninstall.exe" /S < /dev/null > /dev/null 2>&1
wineserver -w  # the uninstaller runs on from a copy of itself in the temporary folder
check "nothing of the updater is left" "" "$(present)"
check "the user's firmware pack stays" "1" "$(user_pack | grep -c .)"

if [ $failures -ne 0 ]; then
    echo "the Windows setup: $failures checks failed (the updater said:)"
    cat "$work/updater.out"
    exit 1
fi
echo "the Windows setup: every check held"
