#!/usr/bin/env bash
# Checks that includes run one way, from the front ends down to the link:
#   app -> flash -> catalogue -> protocol -> link, app -> doctor -> link, resources -> flash
# and that nothing below the windows includes Qt or Windows' window headers (the system's own
# calls for files and libraries are fine). Prints every include that breaks it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The project folders each layer may include from, itself first.
declare -A allowed=(
    [link]="link"
    [protocol]="protocol link"
    [catalogue]="catalogue protocol link"
    [flash]="flash catalogue protocol link"
    [doctor]="doctor link"
    [app]="app doctor flash catalogue protocol link resources"
    [resources]="resources flash catalogue protocol link"
)

# The C++ files git knows under the given paths that exist in the working tree.
sources() {
    git ls-files -co --exclude-standard -- "$@" | while read -r file; do
        [ -f "$file" ] && echo "$file"
    done
}

status=0
for layer in "${!allowed[@]}"; do
    while IFS=: read -r file line include; do
        folder=${include%%/*}
        if ! [[ " ${allowed[$layer]} " == *" $folder "* ]]; then
            echo "$file:$line: $layer/ must not include $include"
            status=1
        fi
    done < <(sources "$layer/*.h" "$layer/*.cpp" | xargs -r grep -Hn '^#include "' | sed -E 's/^([^:]*):([0-9]*):#include "([^"]*)".*/\1:\2:\3/')
done

# Only the Qt front end (app/qt) uses Qt and only the Win32 one (app/win32) uses Windows' headers:
# the core library below them is shared by both, the bench, the tools and the tests.
while IFS= read -r hit; do
    echo "$hit: only app/qt includes Qt"
    status=1
done < <(sources link protocol catalogue flash doctor resources 'app/*.h' 'app/*.cpp' | grep -v -e '^app/qt/' | xargs -r grep -Hn '^#include <Q' || true)
while IFS= read -r hit; do
    echo "$hit: only app/win32 includes the window headers of Windows"
    status=1
done < <(sources link protocol catalogue flash doctor resources 'app/*.h' 'app/*.cpp' | grep -v -e '^app/win32/' |
    xargs -r grep -Hn -E '^#include <(windows|commctrl|winuser|wingdi|shellapi|shobjidl)\.h>' || true)
# The front ends stand side by side: neither includes the other.
while IFS= read -r hit; do
    echo "$hit: a front end includes another's code"
    status=1
done < <( { sources 'app/qt/*' | xargs -r grep -Hn '^#include "app/win32/' || true; sources 'app/win32/*' | xargs -r grep -Hn '^#include "app/qt/' || true; } )

[ $status -eq 0 ] && echo "layers: every include runs from the window down to the link"
exit $status
