# Sourced: a quiet wine prefix at $WINEPREFIX (made once, kept): 64-bit, no Mono or Gecko
# prompt, no menu entries written into the home folder, wine's own fonts, and windows drawn
# without a window manager (none runs under Xvfb), so that no window waits for one.
export WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
: "${WINEPREFIX:?set WINEPREFIX to the folder of the prefix}"
export WINEPREFIX
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/.halvenmark-ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i > /dev/null 2>&1
    wineserver -w
    fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    dpkg -L fonts-wine | grep -i '\.ttf$' | xargs -r cp -t "$fonts"
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f > /dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.halvenmark-ready"
fi
