#!/usr/bin/env bash
# The Windows console program's commands under wine, over the simulated ftd2xx.dll as cmd.exe or
# PowerShell would run them: adapters, identify, verify before and after a flash, flash refused
# without --yes (writing nothing), and flash --yes, each with its exit code; then --all over two
# adapters, of two kinds and of one kind, each with a device of its own.
#   commands-under-wine.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail
windows=$(realpath "$1")
linux=$(realpath "$2")
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$windows/wine-command-tests"
rm -rf "$work"
mkdir -p "$work/program"
cp "$windows/app/win32/halvenmark-updater.com" "$windows/sim/ftd2xx.dll" "$work/program/"
export WINEPREFIX="$windows/wineprefix"
# shellcheck source=tests/win32/wine-prefix.sh
source "$root/tests/win32/wine-prefix.sh"
# shellcheck source=tests/win32/wine-steps.sh
source "$root/tests/win32/wine-steps.sh"

device=$(winpath "$work/device")
rig="--adapter programmer,telemetry --device 0x30 --device-memory $device"
updater() { # COMMAND...: its output; its exit code in $status
    status=0
    HALVENMARK_SIM_D2XX="$rig" \
        "$wine" "$work/program/halvenmark-updater.com" "$@" --firmware "$pack_zip" \
        < /dev/null > "$work/output" 2>&1 || status=$?
    output=$(tr -d '\r' < "$work/output")
}
has() { # TEXT PART
    case "$1" in *"$2"*) echo yes ;; *) echo no ;; esac
}
summary_says() { # SERIAL KIND OUTCOME: whether the summary of --all has that adapter's line
    grep -qE "^  $1  $2  .*  $3\$" <<< "$output" && echo yes || echo no
}

output=$(HALVENMARK_SIM_D2XX="--adapter programmer,telemetry" "$wine" \
    "$work/program/halvenmark-updater.com" adapters < /dev/null 2>&1 | tr -d '\r')
check "adapters lists both" "programmer  HM000001  FTDI's D2XX library  opens
telemetry  HM000002  FTDI's D2XX library  opens" "$output"

updater identify
check "identify: exit 0" 0 "$status"
check "identify says the device and its versions" yes \
    "$(has "$output" "Tandem A V2 Expander, Expander: v2.3  -  Upgrading to: v2.6, firmware: the pack")"

updater verify
check "verify before a flash: exit 1" 1 "$status"
check "verify before a flash names the first byte" yes "$(has "$output" "differs: from byte 0x0800 on, ")"

updater flash
check "flash without --yes: exit 2" 2 "$status"
updater verify
check "flash without --yes wrote nothing" yes "$(has "$output" "differs: from byte 0x0800 on, ")"

updater flash --yes
check "flash --yes: exit 0" 0 "$status"
check "flash --yes completes" yes "$(has "$output" "Flash Complete! Tandem A V2 Expander (v2.3 -> v2.6)")"

updater verify --json
check "verify after the flash: exit 0" 0 "$status"
check "verify after the flash matches" yesyes "$(has "$output" '"serial":"HM000001"')$(has "$output" '"matches":true')"

echo "--- --all: a programmer and a telemetry station, each with its device"
rig="--adapter programmer,telemetry --device 0x30 --device-memory $(winpath "$work/all")"
updater identify --all
check "identify --all: exit 0" 0 "$status"
for kept in all all.2; do
    cp "$work/$kept" "$work/$kept-before" 2> /dev/null || true
done
changed() { # FILE: whether the flash changed what FILE held before it
    [ -f "$1-before" ] && ! cmp -s "$1" "$1-before" && echo changed || echo unchanged
}
updater flash --all --yes
check "flash --all --yes: exit 0" 0 "$status"
check "flash --all --yes flashes both" yesyes \
    "$(summary_says HM000001 programmer flashed)$(summary_says HM000002 telemetry flashed)"
check "each device was written" changedchanged "$(changed "$work/all")$(changed "$work/all.2")"
updater verify --all
check "verify --all after the flash: exit 0" 0 "$status"
check "verify --all: both match" yesyes \
    "$(summary_says HM000001 programmer matches)$(summary_says HM000002 telemetry matches)"

echo "--- --all: two programmers, told apart by their serial numbers"
rig="--adapter programmer,programmer --device 0x30 --device-memory $(winpath "$work/twins")"
updater flash --all --yes
check "flash --all --yes over two programmers: exit 0" 0 "$status"
check "flash --all --yes flashes both programmers" yesyes \
    "$(summary_says HM000001 programmer flashed)$(summary_says HM000002 programmer flashed)"
updater verify --all
check "verify --all over two programmers: exit 0" 0 "$status"
check "verify --all: both programmers' devices match" yesyes \
    "$(summary_says HM000001 programmer matches)$(summary_says HM000002 programmer matches)"
[ "$failures" = 0 ] || { echo "$failures of the console program's checks failed"; exit 1; }
echo "the console program's commands under wine: all checks held"
