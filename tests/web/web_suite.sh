#!/bin/sh
# The web suite's folder, the tests' TMPDIR: made before the first test and
# removed after the last (a CTest fixture), with every process that names it
# in its environment or its command line.
#   web_suite.sh setup DIR     DIR/tmp is the tests' TMPDIR
#   web_suite.sh cleanup DIR
#
# Puppeteer starts each browser in a session of its own, and Chromium's crash
# handler leaves that one too, so no signal to the run (Ctrl-C, a kill of the
# process group) reaches them, and a test killed before it ends its browser
# leaves it running and its profile in TMPDIR. An interrupted ctest runs no
# fixture cleanup either. So, as for the Wine suite (tests/wine/wine_prefix.sh),
# the setup starts a guard, in a session of its own and deaf to those signals,
# which runs the cleanup once the ctest that ran the setup has gone, however
# it went; the cleanup ends the guard when it runs first. After an interrupted
# ./test.sh web, scripts/web.sh runs the cleanup too.
set -eu
dir=$(realpath -m "$2")
# Nothing this script starts names the folder in its environment.
unset TMPDIR

# The processes that name DIR/ (but this one), or work or hold a file in it
# (a browser's process may write its title over its environment), under this
# root directory: a chroot or container that shares the process numbers may
# have a checkout at the same path, whose processes are not ours. (A process
# of the pipeline that matched itself has ended by the time it is checked.)
root=$(readlink /proc/self/root)
of_suite() {
    for pid in $({
        grep -lsF "$dir/" /proc/[0-9]*/environ /proc/[0-9]*/cmdline
        find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/*" 2>/dev/null
    } | cut -d/ -f3 | sort -u); do
        if [ "$pid" != $$ ] && [ -d "/proc/$pid" ] &&
            [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ]; then
            echo "$pid"
        fi
    done
}

# Ends them all (a browser may start one more as it goes), then removes DIR,
# again if something still wrote in it as rm emptied it (rm then fails, and
# so would this script, leaving DIR).
stop_suite() {
    tries=0
    while [ $tries -lt 100 ]; do
        pids=$(of_suite)
        if [ -n "$pids" ]; then
            # shellcheck disable=SC2086
            kill -KILL $pids 2>/dev/null || true
        elif rm -rf "$dir" 2>/dev/null && [ ! -e "$dir" ]; then
            return 0
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    rm -rf "$dir"
}

# An earlier setup's guard (ctest --repeat runs the setup each time), which
# would otherwise end this run's tests once the ctest it waits for has gone.
end_guard() {
    if [ -s "$dir/guard" ]; then
        kill -KILL "-$(cat "$dir/guard")" 2>/dev/null || true
    fi
}

case $1 in
setup)
    end_guard
    stop_suite  # whatever an earlier run left
    mkdir -p "$dir/tmp"
    setsid sh -c 'echo $$ >"$3/guard"
        trap "" INT TERM HUP QUIT
        tail --pid="$1" -s 0.2 -f /dev/null
        WEB_SUITE_GUARD=1 exec "$2" cleanup "$3"' guard "$PPID" "$0" "$dir" \
        </dev/null >/dev/null 2>&1 &
    ;;
cleanup)
    # The guard and its wait first, unless this is the guard.
    [ -n "${WEB_SUITE_GUARD:-}" ] || end_guard
    stop_suite
    ;;
esac
