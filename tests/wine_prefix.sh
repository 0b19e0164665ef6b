#!/bin/sh
# The Wine suite's one prefix: made before the first test, removed after the
# last (a CTest fixture).
#   wine_prefix.sh setup DIR FRAME_INSETS_EXE   DIR/prefix and DIR/frame-insets
#   wine_prefix.sh cleanup DIR
set -eu
dir=$2
export WINEPREFIX="$dir/prefix" HOME="$dir/home" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
# Debian's Wine 10 aborts whenever TMPDIR is set; the folder of Wine's server
# is named in the prefix instead (see keepServerIn in platform.cpp).
unset DISPLAY TMPDIR
case $1 in
setup)
    rm -rf "$dir"
    mkdir -p "$HOME" "$WINEPREFIX" "$dir/tmp"  # tmp: the tests' TMPDIR
    printf '..%s' "$dir/server" >"$WINEPREFIX/wineserver"
    chmod 400 "$WINEPREFIX/wineserver"
    # wineboot says that it made the prefix; only a failure matters.
    if ! wineboot --init >"$dir/wineboot.log" 2>&1; then
        cat "$dir/wineboot.log" >&2
        exit 1
    fi
    # It returns before the prefix is complete; its wineserver ends once it is.
    wineserver -w
    # The frame is measured through Wine's X driver, as the tests will see it,
    # on an Xvfb of its own.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    deadline=$(($(date +%s) + 10))
    until grep -q . "$dir/display" 2>/dev/null; do
        if [ "$(date +%s)" -gt "$deadline" ]; then
            echo "Xvfb did not report a display number" >&2
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=:$(head -n 1 "$dir/display") wine "$3" >"$dir/frame-insets"
    wineserver -w
    echo "Wine prefix ready; frame insets (left top right bottom): $(cat "$dir/frame-insets")"
    ;;
cleanup)
    wineserver -k 2>/dev/null || true
    wineserver -w
    rm -rf "$dir"
    ;;
esac
