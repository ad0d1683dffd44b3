# Sourced by the scripts that work the Windows programs under wine: the steps they share.
# Needs $wine (from wine-prefix.sh), $windows and $linux (the two builds) and $work (a folder
# of the script's own).

winpath() { echo "Z:${1//\//\\}"; }

remote() { # a step that did not hold says why on standard error and ends the script
    "$wine" "$windows/tests/window-remote.exe" "$@" < /dev/null | tr -d '\r'
    return "${PIPESTATUS[0]}"
}

ended() { # PID SECONDS: whether the process ended within SECONDS
    for _ in $(seq $(($2 * 10))); do
        kill -0 "$1" 2> /dev/null || return 0
        sleep 0.1
    done
    return 1
}

failures=0
check() { # WHAT EXPECTED SEEN
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAILED: $1"
        diff <(echo "$2") <(echo "$3") || true
        failures=$((failures + 1))
    fi
}

# A firmware pack of the product's images for the Tandem A V2 Expander (image 400), made by the
# resource tool: $work/pack.zip, whose Windows path is $pack_zip, and the same unpacked into the
# folder $work/pack, whose Windows path is $pack. The image is random but for its version
# byte, 2.6 as a device stores it (0x5C), where identification reads it: at the end of the
# image's 8192 words, and in the identity block. Its bytes come from a fixed seed, so that where a
# device's seeded memory first differs from it is the same in every run.
perl -e 'srand(400); print map { chr(int(rand(256))) } 1 .. 16384' > "$work/400.bin"
for at in 34 16382; do
    printf '\x5c' | dd of="$work/400.bin" bs=1 seek=$at conv=notrunc 2> /dev/null
done
"$linux/tools/halvenmark-resources" placeholders "$work/store" > /dev/null
"$linux/tools/halvenmark-resources" put "$work/store" jpg 400 "$work/400.bin" --raw > /dev/null
"$linux/tools/halvenmark-resources" pack "$work/store" "$work/pack.zip" --name Expanders \
    --version 7 > /dev/null
mkdir -p "$work/pack" && (cd "$work/pack" && cmake -E tar xf ../pack.zip)
# shellcheck disable=SC2034  # used by the scripts that source this one
pack=$(winpath "$work/pack") pack_zip=$(winpath "$work/pack.zip")

# The Linux bench's run of the same device and pack ([gui] [OPTION...] [ACTION...]).
bench() {
    local mode=()
    if [ "${1:-}" = gui ]; then
        mode=(gui)
        shift
    fi
    "$linux/tools/halvenmark-bench" "${mode[@]}" --device 0x30 --firmware "$work/pack.zip" "$@" || true
}
# What the device's memory holds after a flash, as the bench writes it and the simulated
# ftd2xx.dll reports it.
memory_lines() { grep -E '^(written|memory-sha256):' | tr -d '\r'; }
