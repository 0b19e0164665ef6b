# shellcheck shell=bash
# Interrupts a suite, a round for each way a run is stopped, and then waits
# for every process of the run, the suite's folder and every file in the
# run's TMPDIR to be gone (tests/wine/interrupt_test.sh,
# tests/web/interrupt_test.sh). Sourced after lib.sh; the test sets
#   src     the source folder, whose test.sh a round may run
#   build   the build folder, where a round may run ctest
#   suite   the suite's folder, which its fixture makes and removes
#   platform  test.sh's name for the suite
# and defines end_suite, which ends what a round left (the suite's cleanup).
# The test runs the suite itself, in the build folder, so it runs after the
# suite's own run.
if [ -n "${INTERRUPT_TEST:-}" ]; then
    echo "the suite that this test interrupts ran this test: it must stop before" >&2
    exit 1
fi
export INTERRUPT_TEST=1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/color-and-shading-interrupt.XXXXXX")
# The runs' TMPDIR, which must be as empty after each round as before it.
runs_tmp=$tmp/tmp
mkdir "$runs_tmp"
leader=''
# Whatever a round started ends with this test, however it ends.
end_round() {
    [ -n "$leader" ] || return 0
    # shellcheck disable=SC2046
    kill -KILL -- "-$leader" $(of_run) 2>/dev/null
    [ ! -e "$suite" ] || end_suite
    leader=''
}
trap 'end_round; rm -rf "$tmp"' EXIT
trap 'exit 1' INT TERM HUP

# The processes of the run, under this root directory: each has the suite's
# folder or the runs' TMPDIR in its environment (the tests' TMPDIR, a
# browser's HOME, Wine's WINEPREFIX) or on its command line. (grep reads the
# folders' names from a file, or it would find itself.)
printf '%s\n' "$suite" "$runs_tmp" >"$tmp/suite"
of_run() {
    local pid
    for pid in $(grep -lsFf "$tmp/suite" /proc/[0-9]*/environ /proc/[0-9]*/cmdline |
        cut -d/ -f3 | sort -u); do
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || ! same_root "$pid" || echo "$pid"
    done
}
describe() {
    local pid
    for pid; do
        echo "  $pid, parent $(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null):" \
            "$(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    done
}

nothing_left() {
    [ -z "$(of_run)" ] && [ ! -e "$suite" ] && ! kill -0 -- "-$leader" 2>/dev/null &&
        [ -z "$(ls -A "$runs_tmp")" ]
}

# round WHAT MOMENT SIGNAL TARGET: runs WHAT (ctest or test.sh) in a session of
# its own, as a terminal would, and once MOMENT holds sends SIGNAL to TARGET
# (group: its whole process group, as Ctrl-C does; alone: only it).
round() {
    local what=$1 moment=$2 signal=$3 target=$4 log=$tmp/round.log
    local name="SIG$signal to $what ($target) once $moment"
    # A command that a script starts in the background ignores SIGINT; one
    # started from a terminal does not.
    local run=(env --default-signal=INT TMPDIR="$runs_tmp" setsid setpriv --pdeathsig KILL)
    if [ "$what" = ctest ]; then
        "${run[@]}" ctest --test-dir "$build" -E '^Interrupt\.' --parallel "$(nproc)" >"$log" 2>&1 &
    else
        "${run[@]}" "$src/test.sh" "$platform" >"$log" 2>&1 &
    fi
    leader=$!
    if ! wait_for 300 "$moment"; then
        echo "FAILED: $name: it ended or took 300 s first; it wrote:" >&2
        tail -n 20 "$log" >&2
        failures=$((failures + 1))
    fi
    if [ "$target" = group ]; then
        kill "-$signal" -- "-$leader" 2>/dev/null
    else
        kill "-$signal" "$leader" 2>/dev/null
    fi
    local status=0
    wait "$leader" || status=$?
    # (A bound on a failure, not a pause: the cleanup ends the browsers and
    # removes their profiles and the suite's builds, slowly on a loaded
    # machine.)
    if ! wait_for 120 nothing_left; then
        local left
        left=$(of_run)
        echo "FAILED: $name: 120 s later these are left:" >&2
        describe $left >&2
        [ ! -e "$suite" ] || echo "  and $suite, holding: $(ls -A "$suite" | tr '\n' ' ')" >&2
        [ -z "$(ls -A "$runs_tmp")" ] || echo "  and in TMPDIR: $(ls -A "$runs_tmp")" >&2
        rm -rf "${runs_tmp:?}"/* "$runs_tmp"/.[!.]* 2>/dev/null
        failures=$((failures + 1))
        end_round
    elif [ $status -eq 0 ]; then
        echo "FAILED: $name: it went on to the end, with status 0" >&2
        failures=$((failures + 1))
    elif [ "$what" = test.sh ] && ! tail -n 1 "$log" | grep -qE '^[0-9]+ passed, [1-9][0-9]* failed$'; then
        echo "FAILED: $name: test.sh ended with status $status and its last line is" \
            "'$(tail -n 1 "$log")', not one that counts a failure" >&2
        failures=$((failures + 1))
    else
        echo "passed: $name: nothing left"
    fi
    leader=''
}
