# The native suite: the program built for Linux and driven on Xvfb.
# Sourced by test.sh.

# The native builds the suite runs against, by preset (CMakePresets.json).
LINUX_BUILDS=${LINUX_BUILDS:-default sanitize clang}

linux_packages() {
    echo $(build_packages) $(test_packages)
}

# linux_suite WERROR   (ON or OFF)
# The whole suite against each build: GCC (plus the static checks), the
# sanitizers, and Clang.
linux_suite() {
    local werror=$1 preset status=0
    for preset in $LINUX_BUILDS; do
        local checks=OFF
        [ "$preset" = default ] && checks=ON
        if ! configure_and_build "$preset" -DWARNINGS_AS_ERRORS="$werror" -DCHECKS="$checks"; then
            record_result "linux $preset build" 0 1 0 "its build failed"
            return 1
        fi
    done
    for preset in $LINUX_BUILDS; do
        run_ctest "linux $preset build" "$preset" || status=1
    done
    return $status
}
