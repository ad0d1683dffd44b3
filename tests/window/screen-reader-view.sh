#!/usr/bin/env bash
# Prints what a screen reader finds on the AT-SPI bus: every accessible object of every
# application, one line each, "DEPTH ROLE: NAME", walking down from the registry's desktop.
# Exit 1 when the bus or its registry cannot be reached.
set -euo pipefail
address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -n "s/^('\(.*\)',)$/\1/p")
[ -n "$address" ] || { echo "screen-reader-view: no accessibility bus" >&2; exit 1; }

readonly kShowing=25 # the state bit of an object on the screen

call() { # BUS PATH METHOD [ARG...]
    gdbus call --address "$address" --dest "$1" --object-path "$2" --method "$3" "${@:4}"
}
# gdbus prints a tuple's string as ('text',) or (<'text'>,), in double quotes when the text holds
# an apostrophe.
unquote() { sed -n -e "s/^(<*'\(.*\)'>*,)$/\1/p" -e 's/^(<*"\(.*\)">*,)$/\1/p' | sed 's/\\"/"/g'; }

walk() { # BUS PATH DEPTH
    local role name states
    role=$(call "$1" "$2" org.a11y.atspi.Accessible.GetRoleName | unquote)
    name=$(call "$1" "$2" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name |
        unquote)
    states=$(call "$1" "$2" org.a11y.atspi.Accessible.GetState | sed -n 's/^(\[uint32 \([0-9]*\),.*/\1/p')
    if (((${states:-0} >> kShowing) & 1)); then
        echo "$3 $role: $name"
    else
        echo "$3 $role: $name (hidden)"
    fi
    [ "$3" -lt 8 ] || return 0
    call "$1" "$2" org.a11y.atspi.Accessible.GetChildren |
        { grep -o "('[^']*', \(objectpath \)\?'[^']*')" || true; } |
        sed "s/^('\([^']*\)', \(objectpath \)\?'\([^']*\)')$/\1 \3/" |
        while read -r bus path; do
            walk "$bus" "$path" $(($3 + 1))
        done
}
walk org.a11y.atspi.Registry /org/a11y/atspi/accessible/root 0
