#!/usr/bin/env bash
# The Windows setup file as a user meets it, under wine on Xvfb in a fresh prefix: on a Windows
# older than the program runs on it says so and installs nothing; a silent install puts the
# updater (a windowed program, and a console program that cmd.exe finds first and that answers
# with exit codes), the doctor, their Windows manuals, the Start menu entries (Add Firmware among
# them) and the entry in the installed programs in place, and no ftd2xx.dll; the installed updater installs a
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
installed=(halvenmark-updater.exe halvenmark-updater.com halvenmark-doctor.exe uninstall.exe
    docs/halvenmark-updater.txt docs/halvenmark-doctor.txt docs/LICENSE.txt)
links=("Halvenmark Firmware Updater.lnk" "Add Firmware.lnk" "Halvenmark Connection Doctor.lnk"
    "Halvenmark Firmware Updater Manual.lnk" "Halvenmark Connection Doctor Manual.lnk")
menu_folder="$menu/Halvenmark Firmware Updater"
present() { # what of the setup's files, links and registry entry is on the machine
    local file
    for file in "${installed[@]}"; do [ ! -e "$folder/$file" ] || echo "$file"; done
    [ ! -d "$folder" ] || echo "the program folder"
    for file in "${links[@]}"; do [ ! -e "$menu_folder/$file" ] || echo "Start menu: $file"; done
    [ ! -d "$menu_folder" ] || echo "the Start menu folder"
    "$wine" reg query "$key" /v DisplayName /reg:64 < /dev/null 2>&1 | tr -d '\r' |
        sed -n 's/^ *DisplayName *REG_SZ *\(.*\)$/installed programs: \1/p'
}
expected_present() {
    printf '%s\n' "${installed[@]}" "the program folder"
    printf 'Start menu: %s\n' "${links[@]}"
    echo "the Start menu folder"
    echo "installed programs: Halvenmark Firmware Updater"
}
# What a shortcut starts, with its arguments, read from the .lnk file's link information and
# string data as Windows' shell link format lays them out.
link_says() {
    python3 - "$1" <<'PYTHON'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x01:  # the target's ID list
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & 0x02:  # the link information: the target's local path
    size, header = struct.unpack_from("<II", data, at)
    base = struct.unpack_from("<I", data, at + 0x10)[0]
    target = data[at + base:data.index(b"\0", at + base)].decode("latin-1")
    at += size
strings = []
for flag in (0x04, 0x08, 0x10, 0x20, 0x40):  # name, relative path, folder, arguments, icon
    if flags & flag:
        count = struct.unpack_from("<H", data, at)[0]
        text = data[at + 2:at + 2 + 2 * count].decode("utf-16-le") if flags & 0x80 else ""
        strings.append((flag, text))
        at += 2 + (2 * count if flags & 0x80 else count)
arguments = dict(strings).get(0x20, "").rstrip("\0")
print(target + (" " + arguments if arguments else ""))
PYTHON
}
subsystem() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Subsystem.*(\(.*\))$/\1/p'; }
# A line typed at the console's prompt in the program's folder, and what cmd.exe then says the
# exit code was: what a user of cmd.exe sees.
at_prompt() {
    printf '@echo off\r\ncd /d "C:\\Program Files\\Halvenmark Firmware Updater"\r\n%s\r\necho exit code %%ERRORLEVEL%%\r\n' \
        "$1" > "$work/typed.bat"
    "$wine" cmd /c "$(winpath "$work/typed.bat")" < /dev/null 2> /dev/null | tr -d '\r'
}

echo "--- a Windows older than the program runs on"
"$wine" winecfg -v win81 < /dev/null > /dev/null 2>&1
"$wine" "$setup" < /dev/null > /dev/null 2>&1 &
refused_setup=$!
check "the setup says which Windows the program runs on" \
    "message: Halvenmark Firmware Updater Setup | Halvenmark Firmware Updater runs on Windows 10 (version 1607 or later) and Windows 11. This Windows is older: nothing has been installed." \
    "$(remote message 60)"
status=0
wait "$refused_setup" || status=$?
check "and ends with its own exit code" "3" "$status"
status=0
"$wine" "$setup" /S < /dev/null > /dev/null 2>&1 || status=$?
check "a silent setup is refused the same way" "3" "$status"
check "nothing is installed" "" "$(present)"
"$wine" winecfg -v win10 < /dev/null > /dev/null 2>&1

echo "--- a silent install"
check "nothing of the updater before" "" "$(present)"
"$wine" "$setup" /S < /dev/null > /dev/null 2>&1
check "the setup puts every part in place" "$(expected_present)" "$(present)"
check "Add Firmware opens the updater's firmware dialog" \
    "C:\Program Files\Halvenmark Firmware Updater\halvenmark-updater.exe --add-firmware" \
    "$(link_says "$menu_folder/Add Firmware.lnk")"
check "the manual is the Windows one" \
    "C:\Program Files\Halvenmark Firmware Updater\docs\halvenmark-updater.txt" \
    "$(link_says "$menu_folder/Halvenmark Firmware Updater Manual.lnk")"
for manual in halvenmark-updater halvenmark-doctor; do
    check "$manual.txt has Windows line ends throughout" "0" \
        "$(grep -c $'[^\r]$' "$folder/docs/$manual.txt" || true)"
    check "$manual.txt tells nothing of Linux" "" \
        "$(grep -n -i -E 'udev|~/|\.local|sudo|/usr/|apt |lsusb|plugdev|\.so\b' "$folder/docs/$manual.txt" || true)"
done
check "the window's program is a Windows program, the console's a console program" \
    "halvenmark-updater.exe: Windows GUI
halvenmark-updater.com: Windows CUI
halvenmark-doctor.exe: Windows CUI" \
    "$(for file in halvenmark-updater.exe halvenmark-updater.com halvenmark-doctor.exe; do
        echo "$file: $(subsystem "$folder/$file")"
    done)"
check "the setup brings no ftd2xx.dll" "" "$(find "$drive" -iname ftd2xx.dll)"
check "the uninstaller is registered" "\"C:\\Program Files\\Halvenmark Firmware Updater\\uninstall.exe\" /S" \
    "$("$wine" reg query "$key" /v QuietUninstallString /reg:64 < /dev/null 2>&1 | tr -d '\r' |
        sed -n 's/^ *QuietUninstallString *REG_SZ *\(.*\)$/\1/p')"

echo "--- typed at cmd.exe's prompt, the updater answers there, in order, with its exit code"
check "--version" "halvenmark-updater N.N
exit code 0" "$(at_prompt "halvenmark-updater --version" | sed 's/[0-9]\+\.[0-9]\+$/N.N/')"
check "--help, before the prompt comes back" "exit code 0" \
    "$(at_prompt "halvenmark-updater --help" | tail -n 1)"
check "--help prints its usage" "1" \
    "$(at_prompt "halvenmark-updater --help" | grep -c '^usage: halvenmark-updater')"
check "--check-firmware of a usable pack" "exit code 0" \
    "$(at_prompt "halvenmark-updater --check-firmware \"$pack_zip\"" | tail -n 1)"
printf 'not a zip' > "$work/broken.zip"
check "--check-firmware of a broken one" "exit code 1" \
    "$(at_prompt "halvenmark-updater --check-firmware \"$(winpath "$work/broken.zip")\"" | tail -n 1)"
check "a usage error" "exit code 2" "$(at_prompt "halvenmark-updater --no-such-option" | tail -n 1)"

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
