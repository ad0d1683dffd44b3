#!/usr/bin/env bash
# The product's own Windows executable over the simulated ftd2xx.dll, under wine on Xvfb, its
# window worked from another process as a user's tools see it (window-remote.exe). What the
# window shows at each screen is held to what the Linux window shows, as the window bench prints
# it for the same device and pack; the device's memory to the bench's; and the refusals (closing
# mid-flash, a second copy), the missing adapter, an unplug mid-flash and the doctor to what a
# user must see.
#   window-under-wine.sh WINDOWS_BUILD LINUX_BUILD [PICTURES_DIR]
# With PICTURES_DIR, a picture of the window is written there at each screen of the flash, of
# the box of a device whose firmware is not installed and of the firmware dialog.
set -euo pipefail
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
windows=$(realpath "$1")
linux=$(realpath "$2")
pictures=${3:+$(realpath "$3")}
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$windows/wine-window-tests"
rm -rf "$work"
mkdir -p "$work/program"
export WINEPREFIX="$windows/wine-window"
# shellcheck source=tests/win32/wine-prefix.sh
source "$root/tests/win32/wine-prefix.sh"
wineserver -p  # kept running: each wine start then takes a fraction of a second
# The prefix's services up before two programs start at once (else the second may never start).
"$wine" cmd /c exit < /dev/null > /dev/null 2>&1
trap 'wineserver -k 2> /dev/null || true' EXIT
cp "$windows/app/win32/halvenmark-updater.exe" "$windows/app/win32/halvenmark-updater.com" \
    "$windows/sim/ftd2xx.dll" "$work/program/"
cp "$windows/tools/halvenmark-doctor.exe" "$work/program/"
# The user of the kept prefix starts without firmware of their own, and without a folder the
# firmware dialog remembers.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark

# shellcheck source=tests/win32/wine-steps.sh
source "$root/tests/win32/wine-steps.sh"
updater=""
start_updater() { # SETTINGS [ARG...]: the updater with the simulated hardware of SETTINGS
    HALVENMARK_SIM_D2XX="$1" "$wine" "$work/program/halvenmark-updater.exe" "${@:2}" \
        < /dev/null >> "$work/updater.out" 2>&1 &
    updater=$!
}
picture() { # NAME [BOX]
    # The windows shown, and nothing of the empty desktop around them. A message box (its title
    # BOX) is taken from its own window and laid over the rest: the screen's picture holds it
    # black under Xvfb.
    [ -n "$pictures" ] || return 0
    local box=() at
    if [ -n "${2:-}" ]; then
        for _ in $(seq 300); do
            xwininfo -name "$2" > /dev/null 2>&1 && break
            sleep 0.1
        done
        sleep 1  # drawn
        at=$(xwininfo -name "$2" | awk '/Absolute upper-left X/ { x = $NF }
            /Absolute upper-left Y/ { print "+" x "+" $NF }')
        xwd -name "$2" -silent > "$work/box.xwd"
        box=("$work/box.xwd" -geometry "$at" -composite)
    fi
    xwd -root -silent > "$work/screen.xwd"
    convert "$work/screen.xwd" "${box[@]}" -trim +repage "$pictures/$1.png"
}

# What the Linux window shows after ACTION...: its device name, status line and buttons, as the
# window bench runs the Qt window (offscreen) over the simulated hardware.
expected() {
    local out buttons
    out=$(QT_QPA_PLATFORM=offscreen bench gui "$@" 2> /dev/null)
    case $(sed -n 's/^screen: //p' <<< "$out" | tail -n 1) in
        start) buttons="Find Device" ;;
        device) buttons="Flash Device, Abort Flash" ;;
        done) buttons="Ok!" ;;
        *) buttons="?" ;;
    esac
    echo "device: $(sed -n 's/^device: //p' <<< "$out" | tail -n 1)"
    echo "status: $(sed -n 's/^status: //p' <<< "$out" | tail -n 1)"
    echo "buttons: $buttons"
}
seen() { remote read | grep -E '^(device|status|buttons):' || true; }

echo "--- a flash by the keyboard, from the start screen to \"Flash Complete!\""
start_updater "--device 0x30 --report $(winpath "$work/report.txt")" --firmware "$pack"
remote wait-window 60 > /dev/null
check "the start screen" "$(expected ok)" "$(seen)"
check "the window opens in the middle of its screen" "centred" \
    "$(remote placement | awk -F'[:,]' '{ x = $2 < 0 ? -$2 : $2; y = $3 < 0 ? -$3 : $3;
        print (x <= 1 && y <= 1) ? "centred" : $0 }')"
picture 01-start
remote key enter hold 1000 wait-buttons "Flash Device, Abort Flash" 30 > /dev/null
check "a held Enter presses one button, its repeats none" "$(expected find)" "$(seen)"
picture 02-device
remote key space wait-status "Flash Complete!" 60 > /dev/null
check "the done screen" "$(expected find flash)" "$(seen)"
picture 04-done
remote close gone 20 > /dev/null
ended "$updater" 20 || true
check "the device's memory is the simulated run's" \
    "$(bench --memory | memory_lines)" "$(memory_lines < "$work/report.txt")"

echo "--- the window cannot be closed while it flashes, nor a second copy start"
start_updater "--device 0x30 --real-time" --firmware "$pack"
remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    key enter sleep 300 > /dev/null
check "\"Flash Device\" takes no key in its first half second" \
    "$(expected find)" "$(seen)"
remote sleep 300 press "Flash Device" wait-progress 30 close sleep 1000 > /dev/null
check "closed mid-flash, it goes on flashing" "status: Flashing device..." \
    "$(seen | grep '^status:')"
picture 03-flashing
first=$updater
remote minimize > /dev/null
start_updater ""
check "a second copy is refused with its box" \
    "message: halvenmark-updater | halvenmark-updater already running! " "$(remote message 30)"
ended "$updater" 20 && check "the second copy ends" "" "" || check "the second copy ends" "ended" "running"
# The running copy restores its window and takes the front in its own time: wait for it a while.
front_now() {
    local seen
    for _ in $(seq 20); do
        seen=$(remote sleep 250 front)
        [ "$seen" != "front: yes, minimized: no" ] || break
    done
    echo "$seen"
}
check "and brings the running window to the front, restored" "front: yes, minimized: no" \
    "$(front_now)"
updater=$first
remote wait-status "Flash Complete!" 120 close gone 20 > /dev/null
ended "$updater" 20 || true

echo "--- Tab moves between the buttons, Space presses the focused one"
start_updater "--device 0x30" --firmware "$pack"
remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    sleep 600 > /dev/null
check "\"Flash Device\" has the focus" "focus: Flash Device" "$(remote read | grep '^focus:')"
remote key tab sleep 200 > /dev/null
check "Tab gives it to \"Abort Flash\"" "focus: Abort Flash" "$(remote read | grep '^focus:')"
remote key space wait-buttons "Find Device" 30 > /dev/null
check "Space aborts: the start screen" "$(expected find abort)" "$(seen)"
remote close gone 20 > /dev/null
ended "$updater" 20 || true

echo "--- every button has its access key, \"Flash Device\"'s held to its first half second"
start_updater "--device 0x30" --firmware "$pack"
remote wait-window 60 > /dev/null
check "the start screen's buttons and their keys" "keys: Find Device F, Firmware... W" \
    "$(remote read | grep '^keys:')"
remote key alt+F wait-buttons "Flash Device, Abort Flash" 30 key alt+L sleep 300 > /dev/null
check "Alt+F finds the device; Alt+L at once presses nothing" "$(expected find)" "$(seen)"
check "the device screen's buttons and their keys" "keys: Flash Device L, Abort Flash A" \
    "$(remote read | grep '^keys:')"
remote sleep 500 key alt+L wait-status "Flash Complete!" 60 > /dev/null
check "Alt+L a moment later flashes" "$(expected find flash)" "$(seen)"
check "the done screen's button and its key" "keys: Ok! O" "$(remote read | grep '^keys:')"
remote close gone 20 > /dev/null
ended "$updater" 20 || true

echo "--- a device whose firmware is not installed"
start_updater "--device 0x30 --report $(winpath "$work/report-added.txt")"
remote wait-window 60 press "Find Device" > /dev/null
picture 05-no-firmware "Firmware Not Installed"
# Windows' box holds the advice below its text, where the bench prints it as a note.
box_of() { # BENCH_OUTPUT: its first box as Windows shows it, the advice below a blank line
    awk '/^message:/ && !m { m = $0; next } m && /^note: / { sub(/^note: /, ""); print m; print "";
        print; exit }' <<< "$1"
}
check "the window says the firmware is not installed, and names the device, as the Linux window does" \
    "$(box_of "$("$linux/tools/halvenmark-bench" --refuse-placeholders --device 0x30 find 2> /dev/null)")" \
    "$(remote message 30)"
check "and is back at the start screen, where the firmware control is" \
    "buttons: Find Device" "$(remote read | grep '^buttons:')"

echo "--- firmware added from the window, by the keyboard, from a folder named in German, and used at once"
remote sleep 500 key tab key enter > /dev/null
listed=$(remote firmware 30)
picture 06-firmware-dialog
check "the dialog says there is no firmware yet" \
    "in-use: No firmware is installed." "$(grep '^in-use:' <<< "$listed")"
check "and lists every device of the catalogue" "32" "$(grep -c '^device:' <<< "$listed")"
# From a folder named in the user's language, as downloads are.
mkdir -p "$work/Empfänger für Jürgen"
cp "$work/pack.zip" "$work/Empfänger für Jürgen/Empfänger-2027.01.zip"
remote dialog-press "Add..." choose-file "$(winpath "$work/Empfänger für Jürgen/Empfänger-2027.01.zip")" 30 > /dev/null
asked=$(remote answer yes 30)
check "the chosen pack is checked, and the question says what it holds" "1" \
    "$(grep -c 'holds firmware for 1 of the 32 devices the updater knows: Tandem A V2 Expander' <<< "$asked")"
check "it is installed" "message: Firmware Installed | The firmware is installed and in use. Put your device in programming mode and press \"Find Device\"." \
    "$(remote message 30)"
check "the dialog shows the pack in use" "coverage: It lets the updater flash 1 of the 32 devices it knows." \
    "$(remote firmware 10 | grep '^coverage:')"
remote dialog-press Close sleep 500 > /dev/null
check "the dialog closed, the focus is back on \"Firmware...\"" "focus: Firmware..." \
    "$(remote read | grep '^focus:')"
remote press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    sleep 600 press "Flash Device" wait-status "Flash Complete!" 60 close gone 20 > /dev/null
ended "$updater" 20 || true
check "the device's memory is what a flash with the pack leaves" \
    "$(bench --memory | memory_lines)" "$(memory_lines < "$work/report-added.txt")"

echo "--- a file given on the command line is offered before the start-up, and declining installs nothing"
user_firmware() { ls "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark/firmware 2> /dev/null || true; }
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark/firmware
start_updater "--device 0x30" "$pack_zip"
check "the offered pack is asked about" "1" "$(remote answer no 30 | grep -c '^question: Install Firmware? |')"
remote wait-window 60 close gone 20 > /dev/null
ended "$updater" 20 || true
check "nothing is installed" "" "$(user_firmware)"

echo "--- a file given without an adapter is installed, then the start-up says there is none"
start_updater "--adapter none" "$pack_zip"
check "the offered pack is asked about" "1" "$(remote answer yes 30 | grep -c '^question: Install Firmware? |')"
check "it is installed" "message: Firmware Installed | The firmware is installed and in use. Put your device in programming mode and press \"Find Device\"." \
    "$(remote message 30)"
check "then the start-up's box says no adapter is there, and what to do" \
    "$(bench --adapter none | grep '^message:')

Plug the Device Programmer (the HMU), the Telemetry Station or the Serial Link in, then start the updater again. If one is plugged in and still not found, the connection doctor finds why: start Halvenmark Connection Doctor from the Start menu. Firmware can be added without an adapter: start Add Firmware from the Start menu." \
    "$(remote message 60)"
ended "$updater" 20 || true
check "the pack is the user's" "1" "$(user_firmware | grep -c '^manifest.txt$')"

echo "--- an installed pack now refused: the file given is asked about first, the refusal said after"
printf x | dd of="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark/firmware)/jpg/400.bin" \
    bs=1 seek=9 conv=notrunc 2> /dev/null
start_updater "--device 0x30" "$pack_zip"
check "the offered pack is asked about" "1" "$(remote answer no 30 | grep -c '^question: Install Firmware? |')"
check "then the installed pack is refused" "message: Firmware Pack Refused | This firmware pack cannot be used, and no device has been touched:" \
    "$(remote message 30 | head -n 1)"
status=0
wait "$updater" || status=$?
check "and the program ends with its exit code" "1" "$status"
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark/firmware

echo "--- the console's program waits for the window and ends with the window's exit code"
printf 'not a zip' > "$work/nothing.zip"
"$wine" "$work/program/halvenmark-updater.com" --firmware "$(winpath "$work/nothing.zip")" \
    < /dev/null > "$work/console.out" 2>&1 &
console=$!
check "the window says the pack is refused" "message: Firmware Pack Refused | This firmware pack cannot be used, and no device has been touched:" \
    "$(remote message 30 | head -n 1)"
status=0
wait "$console" || status=$?
check "the console's program ends with it, with its exit code" "1" "$status"

echo "--- firmware taken from the maker's program is named by it, and the dialog makes room for it"
# A program named at length, as downloads are: the line of what is in use wraps once more.
long_name="makers-updater-32 for the Kestrel receivers and the Tandem expanders.exe"
cp "$linux/tests/makers-program/makers-updater-32.exe" "$work/$long_name"
start_updater "--device 0x30"
remote wait-window 60 sleep 500 key tab key enter > /dev/null
before=$(remote firmware 30 | grep '^in-use-height:' | cut -d' ' -f2)
remote dialog-press "Add..." choose-file "$(winpath "$work/$long_name")" 30 > /dev/null
remote answer yes 30 > /dev/null
remote message 30 > /dev/null
listed=$(remote firmware 10)
picture 07-firmware-from-program
check "the dialog names the firmware by the program it came from" "1" \
    "$(grep -c "^in-use: In use: the firmware taken from $long_name, version " <<< "$listed")"
check "its line grows for the longer text" "yes" \
    "$([ "$(grep '^in-use-height:' <<< "$listed" | cut -d' ' -f2)" -gt "$before" ] && echo yes || echo no)"
check "and the controls below it move down: nothing overlaps" "layout: apart" "$(grep '^layout:' <<< "$listed")"
remote dialog-press Close close gone 20 > /dev/null
ended "$updater" 20 || true
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Halvenmark/firmware

echo "--- no adapter"
start_updater "--adapter none"
check "no adapter: one box says so, and what to do in Windows' words" \
    "$(bench --adapter none | grep '^message:')

Plug the Device Programmer (the HMU), the Telemetry Station or the Serial Link in, then start the updater again. If one is plugged in and still not found, the connection doctor finds why: start Halvenmark Connection Doctor from the Start menu. Firmware can be added without an adapter: start Add Firmware from the Start menu." \
    "$(remote message 60)"
ended "$updater" 20 || true

echo "--- an adapter there that does not open, or FTDI's library that cannot: the box says why"
ask_doctor="The connection doctor tells more: start Halvenmark Connection Doctor from the Start menu with the adapter plugged in."
start_updater "--usb-fault busy"
check "an adapter another program has open" "message: Adapter Not Opened | The Device Programmer with serial HM000001 is plugged in, but the updater cannot open it: another program has claimed it.
FTDI's driver says another program has it open: a serial terminal, FT_PROG or another copy of the updater, for example

What fixes it:
    close the program that has the adapter open

$ask_doctor" "$(remote message 60)"
ended "$updater" 20 || true
driver_comes_from="(Windows Update brings it when the adapter is first plugged in; else FTDI's web site has it)"
library_box() { # LIBRARY: the box of an updater beside LIBRARY as its ftd2xx.dll (none: "")
    rm -rf "$work/library" && mkdir -p "$work/library"
    cp "$windows/app/win32/halvenmark-updater.exe" "$work/library/"
    [ -z "$1" ] || cp "$1" "$work/library/ftd2xx.dll"
    "$wine" "$work/library/halvenmark-updater.exe" < /dev/null >> "$work/updater.out" 2>&1 &
    updater=$!
    remote message 60 | head -n 1
    ended "$updater" 20 || true
}
check "FTDI's driver not installed" "message: Adapter Not Opened | The updater cannot open any adapter: the vendor's D2XX library ftd2xx.dll is not installed: install FTDI's D2XX driver $driver_comes_from." \
    "$(library_box "")"
check "a ftd2xx.dll too old for the updater" "message: Adapter Not Opened | The updater cannot open any adapter: the vendor's D2XX library ftd2xx.dll cannot be used, it is too old: it has no FT_Close: install FTDI's current D2XX driver for 64-bit Windows $driver_comes_from." \
    "$(library_box "$windows/tests/libftd2xx_incomplete.dll")"
check "a 32-bit ftd2xx.dll, named where it lies" "message: Adapter Not Opened | The updater cannot open any adapter: the vendor's D2XX library ftd2xx.dll cannot be used, it is built for another architecture than this program ($(winpath "$work/library")\\ftd2xx.dll): install FTDI's current D2XX driver for 64-bit Windows $driver_comes_from." \
    "$(library_box "$linux/tests/makers-program/makers-updater-32.exe")"

echo "--- the adapter unplugged mid-flash"
start_updater "--device 0x30 --usb-fault unplug-after=300" --firmware "$pack"
remote wait-window 60 press "Find Device" wait-buttons "Flash Device, Abort Flash" 30 \
    sleep 600 press "Flash Device" > /dev/null
told=$(remote message 60 no-message 3)
check "an unplug mid-flash: one box" "1" "$(grep -c '^message:' <<< "$told")"
echo "  $told"
# "Find Device" then meets no adapter: the program closes its window and says so in a box that
# stays until the user dismisses it, a while later; then the program ends.
remote press "Find Device" > /dev/null
check "the next \"Find Device\": its box stays until dismissed" \
    "message: USB Error | USB Connection Failure!

The adapter stopped answering: it was unplugged, or its cable or hub lost the connection. Plug it in again, then start the updater again." \
    "$(remote sleep 1500 message 30)"
ended "$updater" 20 && check "and the program ends once it is dismissed" "" "" ||
    check "and the program ends once it is dismissed" "ended" "running"

echo "--- the doctor lists the adapters the D2XX library has"
listed=$(HALVENMARK_SIM_D2XX="--adapter programmer,serial-link" \
    "$wine" "$work/program/halvenmark-doctor.exe" 2>&1 | tr -d '\r' || true)
check "the doctor's D2XX list" "Devices the vendor's D2XX library lists: 2" \
    "$(grep "^Devices the vendor's D2XX library lists:" <<< "$listed")"
check "each adapter opens through it" "2" "$(grep -c '^    opens: yes$' <<< "$listed")"
listed=$(HALVENMARK_SIM_D2XX="--usb-fault busy" \
    "$wine" "$work/program/halvenmark-doctor.exe" 2>&1 | tr -d '\r' || true)
check "one another program has open does not" "    opens: no, another program has claimed it" \
    "$(grep '^    opens:' <<< "$listed")"

echo "--- a ftd2xx.dll planted in the current folder is never loaded"
planted="$work/planted"
mkdir -p "$planted/program"
cp "$windows/tests/planted/ftd2xx.dll" "$planted/"
cp "$windows/app/win32/halvenmark-updater.exe" "$windows/tools/halvenmark-doctor.exe" \
    "$planted/program/"
said=$(cd "$planted" && "$wine" program/halvenmark-doctor.exe < /dev/null 2>&1 | tr -d '\r' || true)
(cd "$planted" && "$wine" program/halvenmark-updater.exe --check-firmware "$pack" \
    < /dev/null > /dev/null 2>&1 || true)
(cd "$planted" && "$wine" program/halvenmark-updater.exe < /dev/null > /dev/null 2>&1 &
    updater=$! && remote message 60 > /dev/null && ended "$updater" 20 || true)
check "neither the doctor nor the updater loads it" "" "$(ls "$planted"/planted-library-was-loaded 2> /dev/null || true)"
check "the doctor says FTDI's library is not installed" \
    "Backend: none (the vendor's D2XX library ftd2xx.dll is not installed)" \
    "$(grep "^Backend:" <<< "$said")"

echo "--- the doctor where FTDI's driver is not installed"
status=0
told=$("$wine" "$windows/tools/halvenmark-doctor.exe" < /dev/null 2>&1) || status=$?
check "the doctor says the driver is missing, and exits 1" "1" "$status"
check "the doctor says where FTDI's driver comes from" "1" \
    "$(grep -c "ftd2xx.dll is not installed: install FTDI's D2XX driver (Windows Update" <<< "$told")"
check "the doctor's check is a Windows command" \
    '     check: powershell -NoProfile -Command "Get-PnpDevice -PresentOnly | Where-Object InstanceId -Match VID_0403"' \
    "$(tr -d '\r' <<< "$told" | grep '^ *check:')"

if [ $failures -ne 0 ]; then
    echo "the Windows window: $failures checks failed (the updater said:)"
    cat "$work/updater.out"
    exit 1
fi
echo "the Windows window: every check held"
