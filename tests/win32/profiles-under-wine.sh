#!/usr/bin/env bash
# The Windows program for users whose names are not ASCII, under wine on Xvfb: for a profile named
# Jürgen and one named Дмитрий, each in a fresh prefix, the updater checks and installs a firmware
# pack from a folder named Empfänger, and the maker's program from there too, flashes a device with
# it and records the session in the user's own folder, and the doctor names that session's log; no
# folder with a garbled name is ever made.
#   profiles-under-wine.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
windows=$(realpath "$1")
linux=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$windows/wine-profile-tests"
rm -rf "$work"
# The programs in a folder named in the user's language too.
program_folder="$work/Программы für Empfänger"
mkdir -p "$program_folder"
cp "$windows/app/win32/halvenmark-updater.exe" "$windows/app/win32/halvenmark-updater.com" \
    "$windows/sim/ftd2xx.dll" "$windows/tools/halvenmark-doctor.exe" "$program_folder/"
# shellcheck source=tests/win32/wine-steps.sh
source "$root/tests/win32/wine-steps.sh"
# Where the user keeps downloads: a folder of their own, named in their language.
downloads="$work/Modellflug Jürgen/Empfänger"
mkdir -p "$downloads"
cp "$work/pack.zip" "$downloads/Empfänger-2027.01.zip"
cp "$linux/tests/makers-program/makers-updater-32.exe" "$downloads/Updater für Empfänger.exe"
zip_path=$(winpath "$downloads/Empfänger-2027.01.zip")
program_path=$(winpath "$downloads/Updater für Empfänger.exe")
# The maker's program zipped by Windows' own zip folders: its name in the OEM code page of the
# system's locale, not flagged UTF-8 ("ü" and "ä" are 0x81 and 0x84 in 437 and 850 alike).
python3 - "$downloads/Updater für Empfänger.exe" "$downloads/Updater-Explorer.zip" << 'PYTHON'
import sys
import zipfile


class NamedAsExplorerNamesIt(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode("cp437"), self.flag_bits


with open(sys.argv[1], "rb") as program, zipfile.ZipFile(sys.argv[2], "w") as archive:
    archive.writestr(NamedAsExplorerNamesIt("Updater für Empfänger.exe"), program.read())
PYTHON
explorer_zip=$(winpath "$downloads/Updater-Explorer.zip")

for user in Jürgen Дмитрий; do
    echo "--- a user named $user"
    export USER=$user WINEPREFIX="$work/prefix-$user"
    # shellcheck source=tests/win32/wine-prefix.sh
    source "$root/tests/win32/wine-prefix.sh"
    wineserver -p
    "$wine" cmd /c exit < /dev/null > /dev/null 2>&1
    users="$WINEPREFIX/drive_c/users"
    local_data="$users/$user/AppData/Local/Halvenmark"
    told=$("$wine" "$program_folder/halvenmark-doctor.exe" < /dev/null 2>&1 | tr -d '\r' || true)
    check "the doctor names the program's own firmware folder whole" "1" \
        "$(grep -c -x -F "  $(winpath "$program_folder")\\firmware" <<< "$told")"
    status=0
    checked=$("$wine" "$program_folder/halvenmark-updater.exe" --check-firmware "$zip_path" \
        < /dev/null 2>&1 | tr -d '\r') || status=$?
    check "the pack in Empfänger is checked" "0" "$status"
    check "and named as it is" "verdict: the updater would use $(winpath "$downloads/Empfänger-2027.01.zip")" \
        "$(grep '^verdict:' <<< "$checked")"
    status=0
    "$wine" "$program_folder/halvenmark-updater.exe" --install-firmware "$zip_path" \
        < /dev/null > "$work/install.out" 2>&1 || status=$?
    check "it installs" "0" "$status"
    check "into the user's own folder" "1" "$(ls "$local_data/firmware/manifest.txt" 2> /dev/null | grep -c .)"

    HALVENMARK_SIM_D2XX="--device 0x30 --report $(winpath "$work/report.txt")" \
        "$wine" "$program_folder/halvenmark-updater.exe" < /dev/null > "$work/updater.out" 2>&1 &
    updater=$!
    remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
        sleep 600 press "Flash Device" wait-status "Flash Complete!" 60 close gone 20 > /dev/null
    ended "$updater" 20 || true
    check "a device is flashed with it" "$(bench --memory | memory_lines)" \
        "$(memory_lines < "$work/report.txt")"
    logs=$(ls "$local_data"/sessions/session-*.log 2> /dev/null || true)
    check "the session is recorded in the user's folder" "1" "$(grep -c . <<< "$logs")"
    told=$("$wine" "$program_folder/halvenmark-doctor.exe" < /dev/null 2>&1 | tr -d '\r' || true)
    check "the doctor names that log" \
        "Session log: the updater's last session is recorded in C:\\users\\$user\\AppData\\Local\\Halvenmark\\sessions\\$(basename "$logs") (send it with a report of what failed)" \
        "$(grep '^Session log:' <<< "$told")"
    check "and the pack in use where it is" \
        "Firmware: the pack \"Expanders\" 7 from C:\\users\\$user\\AppData\\Local\\Halvenmark\\firmware: the updater flashes 1 of the 32 devices of its catalogue" \
        "$(grep '^Firmware:' <<< "$told")"

    status=0
    "$wine" "$program_folder/halvenmark-updater.exe" --install-firmware "$program_path" \
        < /dev/null > "$work/install-program.out" 2>&1 || status=$?
    check "the maker's program in Empfänger installs" "0" "$status"
    check "the pack says which program it came from" "from-program Updater für Empfänger.exe" \
        "$(grep '^from-program ' "$local_data/firmware/manifest.txt" | tr -d '\r')"
    for program in halvenmark-updater.exe halvenmark-updater.com; do
        check "$program reads a name in the code page of the system that zipped it" \
            "program: Updater für Empfänger.exe" \
            "$("$wine" "$program_folder/$program" --check-firmware "$explorer_zip" < /dev/null 2>&1 |
                tr -d '\r' | grep '^program:' | sed 's/  sha256 .*//')"
    done

    check "no folder with a garbled name is made" "$(printf '%s\n' "$user" Public | sort)" \
        "$(ls "$users" | sort)"
    check "nor anywhere in the user's profile or beside the downloads" "" \
        "$(find "$users" "$work/Modellflug Jürgen" \( -name '*Ã*' -o -name '*Ð*' -o -name '*\?*' \) -print)"
    wineserver -k 2> /dev/null || true
done

if [ $failures -ne 0 ]; then
    echo "users with names beyond ASCII: $failures checks failed (the updater said:)"
    cat "$work/install.out" "$work/updater.out"
    exit 1
fi
echo "users with names beyond ASCII: every check held"
