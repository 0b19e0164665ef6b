#!/bin/sh
# The Wine suite's one prefix: made before the first test, removed after the
# last (a CTest fixture), together with every Wine process of the suite.
#   wine_prefix.sh setup DIR FRAME_INSETS_EXE   DIR/prefix and DIR/frame-insets
#   wine_prefix.sh cleanup DIR
#
# Wine's server and services leave the process group and the session of the
# process that started them, so no signal to the run (Ctrl-C, a kill of the
# process group) reaches them, and a test killed before it ends its Wine leaves
# them running, for good with Wine 10. An interrupted ctest runs no fixture
# cleanup either. So the setup starts a guard, in a session of its own and deaf
# to those signals, which runs the cleanup once the ctest that ran the setup
# has gone, however it went; the cleanup ends the guard when it runs first.
set -eu
dir=$(realpath -m "$2")
# Debian's Wine 10 aborts whenever TMPDIR is set; the folder of Wine's server
# is named in the prefix instead (see keepServerIn in tests/harness/platform_wine.cpp).
unset DISPLAY TMPDIR WINEPREFIX

# The processes of Wine whose prefix is in DIR (the suite's, or a test's copy),
# under this root directory: a chroot or container that shares the process
# numbers may have a checkout at the same path, whose Wine is not ours.
root=$(readlink /proc/self/root)
wine_pids() {
    for pid in $(grep -lsF "WINEPREFIX=$dir/" /proc/[0-9]*/environ | cut -d/ -f3); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" != "$root" ] || echo "$pid"
    done
}

# Ends the Wine processes of the suite's prefix and of every test's copy of it
# that a killed test left (DIR/tmp/*/wine), then removes DIR. `wineserver -k`
# kills the processes connected to a server; one that Wine had started and
# that was not connected yet starts a server anew, so until none is left, what
# is left is killed.
stop_wine() {
    for prefix in "$dir/prefix" "$dir"/tmp/*/wine; do
        [ -f "$prefix/wineserver" ] || continue
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    tries=0
    while pids=$(wine_pids) && [ -n "$pids" ] && [ $tries -lt 100 ]; do
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
        tries=$((tries + 1))
    done
    rm -rf "$dir"
}

case $1 in
setup)
    # Dies with ctest, and so do the processes it starts (not Wine's server
    # and services: the guard is there for them).
    if [ -z "${WINE_PREFIX_SETUP:-}" ]; then
        WINE_PREFIX_SETUP=1 exec setpriv --pdeathsig KILL "$0" "$@"
    fi
    stop_wine  # whatever an earlier run left
    mkdir -p "$dir/home" "$dir/prefix" "$dir/tmp"  # tmp: the tests' TMPDIR
    setsid sh -c 'echo $$ >"$3/guard"
        trap "" INT TERM HUP QUIT
        tail --pid="$1" -s 0.2 -f /dev/null
        WINE_PREFIX_GUARD=1 exec "$2" cleanup "$3"' guard "$PPID" "$0" "$dir" \
        </dev/null >/dev/null 2>&1 &
    export WINEPREFIX="$dir/prefix" HOME="$dir/home" WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
    printf '..%s' "$dir/server" >"$WINEPREFIX/wineserver"
    chmod 400 "$WINEPREFIX/wineserver"
    xvfb=''
    trap '[ -z "$xvfb" ] || kill $xvfb 2>/dev/null || true' EXIT
    trap 'exit 1' INT TERM HUP
    # wineboot says that it made the prefix; only a failure matters.
    if ! setpriv --pdeathsig KILL wineboot --init >"$dir/wineboot.log" 2>&1; then
        cat "$dir/wineboot.log" >&2
        exit 1
    fi
    # It returns before the prefix is complete; its wineserver ends once it is.
    wineserver -w
    # The frame is measured through Wine's X driver, as the tests will see it,
    # on an Xvfb of its own.
    setpriv --pdeathsig KILL Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
        3>"$dir/display" >/dev/null 2>&1 &
    xvfb=$!
    deadline=$(($(date +%s) + 10))
    until grep -q . "$dir/display" 2>/dev/null; do
        if [ "$(date +%s)" -gt "$deadline" ]; then
            echo "Xvfb did not report a display number" >&2
            exit 1
        fi
        sleep 0.05
    done
    DISPLAY=:$(head -n 1 "$dir/display") setpriv --pdeathsig KILL wine "$3" >"$dir/frame-insets"
    wineserver -w
    echo "Wine prefix ready; frame insets (left top right bottom): $(cat "$dir/frame-insets")"
    ;;
cleanup)
    # The guard and its wait first, unless this is the guard.
    if [ -z "${WINE_PREFIX_GUARD:-}" ] && [ -s "$dir/guard" ]; then
        kill -KILL "-$(cat "$dir/guard")" 2>/dev/null || true
    fi
    stop_wine
    ;;
esac
