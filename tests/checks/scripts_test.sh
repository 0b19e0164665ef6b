#!/usr/bin/env bash
# The front door as a new user meets it: run.sh without a display, and the
# install messages. Stand-ins for apt-get, dpkg-query, id, cmake and node come
# first on PATH, so nothing is installed or built; each logs its command line.
#   scripts_test.sh display    run.sh stops before anything without a display
#   scripts_test.sh install    install messages name each package once
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/color-and-shading-scripts.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp
bin=$tmp/bin calls=$tmp/calls
mkdir "$bin"

failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# stub NAME [SHELL CODE]: a stand-in that logs "NAME ARG..." and then runs the
# code (by default it fails, as a missing tool would).
stub() {
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n%s\n' "$1" "$calls" "${2:-exit 1}" >"$bin/$1"
    chmod +x "$bin/$1"
}
installed() { stub dpkg-query "echo 'install ok installed'"; }
missing() { stub dpkg-query "exit 1"; }

# run [ENV...] -- COMMAND...: runs it without a display and with the stand-ins
# first on PATH; its output goes to $tmp/out, its status to $status.
run() {
    local env=()
    while [ "$1" != -- ]; do env+=("$1") && shift; done
    shift
    : >"$calls"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY PATH="$bin:$PATH" "${env[@]}" "$@" >"$tmp/out" 2>&1 </dev/null ||
        status=$?
}

# The packages of the wrapped list on the lines after the one matching $1.
listed_after() {
    awk -v re="$1" 'on { print; if (!/\\$/) exit } $0 ~ re { on = 1 }' "$tmp/out" | tr -d '\\' |
        tr ' ' '\n' | grep . | sort
}
# The packages of the wrapped command for root that names them.
command_for_root() {
    awk '/--no-install-recommends/ { on = 1 } on { print; if (!/\\$/) exit }' "$tmp/out" |
        sed 's/.*--no-install-recommends//' | tr -d '\\' | tr ' ' '\n' | grep . | sort
}

case $1 in
display)
    for tool in apt-get cmake node sudo; do stub $tool; done
    # npm succeeds: run.sh --web installs the page's minifier with it before
    # the build.
    stub npm "exit 0"
    missing
    # Neither variable: it says what to do and stops before installing,
    # configuring or building anything.
    for var in "" DISPLAY= WAYLAND_DISPLAY=; do
        run ${var:+"$var"} -- "$src/run.sh"
        [ $status -ne 0 ] || fail "run.sh ${var:-with neither variable} exited 0"
        for hint in "desktop session" "ssh -X" "./run.sh --web"; do
            grep -qF -- "$hint" "$tmp/out" || fail "run.sh without a display does not mention '$hint':
$(cat "$tmp/out")"
        done
        [ ! -s "$calls" ] || fail "run.sh without a display ran: $(cat "$calls")"
    done
    # The same command with a display, or one named for GLUT, or --web, which
    # needs none, goes on to configure its build (which the stand-in fails).
    installed
    for case in "DISPLAY=:99|default|" "WAYLAND_DISPLAY=wayland-0|default|" \
        "|default|-display :99" "|web|--web"; do
        IFS='|' read -r env preset args <<<"$case"
        if [ -n "$env" ]; then
            run "$env" -- "$src/run.sh" $args
        else
            run -- "$src/run.sh" $args
        fi
        grep -q "^cmake --preset $preset" "$calls" ||
            fail "run.sh ${env:-} ${args:-} did not build the $preset preset; it ran:
$(cat "$calls")
and wrote:
$(cat "$tmp/out")"
    done
    ;;
install)
    # As root: apt-get gets each package once, the message counts them.
    stub apt-get "exit 0"
    stub id "echo 0"
    stub npm
    missing
    everything='. scripts/common.sh; for p in scripts/linux.sh scripts/windows.sh scripts/web.sh; do . $p; done
        install_missing $(linux_packages) $(windows_packages) $(web_packages)'
    run -- bash -c "cd '$src' && $everything"
    [ $status -eq 0 ] || fail "install_missing as root exited $status: $(cat "$tmp/out")"
    installing=$(grep '^apt-get .*install' "$calls" | tr ' ' '\n' | grep -v -e '^-' -e = |
        tail -n +3 | sort) || true
    distinct=$(echo "$installing" | sort -u | grep -c .) || true
    [ "$(echo "$installing" | grep -c .)" -eq "$distinct" ] && [ "$distinct" -gt 20 ] ||
        fail "apt-get installs these, some more than once: $(echo $installing)"
    grep -q "^Installing $distinct missing packages with apt-get" "$tmp/out" ||
        fail "the message does not count the $distinct packages: $(head -n 1 "$tmp/out")"
    [ "$(listed_after "^Installing")" = "$installing" ] ||
        fail "the message lists other packages than apt-get installs: $(cat "$tmp/out")"

    run -- bash -c "cd '$src' && . scripts/common.sh && install_missing g++ g++"
    grep -qx "Installing 1 missing package with apt-get, and what they need:" "$tmp/out" ||
        fail "one package is not counted in the singular: $(head -n 1 "$tmp/out")"

    # No root and no sudo: the command printed for root names each once. PATH
    # holds only the stand-ins and grep, so that no sudo is found.
    stub id "echo 1000"
    ln -s "$(command -v grep)" "$bin/grep"
    : >"$calls"
    status=0
    env PATH="$bin" /bin/bash -c "cd '$src' && $everything" >"$tmp/out" 2>&1 || status=$?
    [ $status -ne 0 ] || fail "install_missing without root or sudo exited 0"
    grep -q "^Found $distinct missing packages, and no sudo" "$tmp/out" ||
        fail "without sudo, the message does not count the $distinct packages: $(cat "$tmp/out")"
    [ "$(command_for_root)" = "$installing" ] ||
        fail "the command for root names other packages: $(cat "$tmp/out")"
    ! grep -q '^apt-get' "$calls" || fail "without root or sudo, apt-get ran"
    ;;
*)
    echo "unknown case: $1" >&2
    exit 2
    ;;
esac
[ $failures -eq 0 ] && echo "passed: $1"
exit $((failures > 0))
