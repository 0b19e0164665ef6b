# The Windows suite: the program cross-built with mingw-w64 into one
# self-contained .exe, zipped for download, and driven under Wine on Xvfb by
# the same harness as the native suite. Sourced by test.sh.

windows_packages() {
    # wine64 runs the program; the wine package brings the `wine` command.
    # The harness and the tests build and run natively, as in the Linux suite.
    echo g++-mingw-w64-x86-64 wine wine64 $(build_packages) $(test_packages)
}

# windows_suite WERROR   (ON or OFF)
windows_suite() {
    local werror=$1
    configure_and_build windows -DWARNINGS_AS_ERRORS="$werror" || return 1
    cmake --build --preset windows --target package || return 1
    configure_and_build windows-wine -DWARNINGS_AS_ERRORS="$werror" || return 1
    # Now and then, on a loaded machine, Wine fails to start the program at all
    # (it ends with status 1 before any window, having written nothing; about
    # one start in a few hundred here). A test that fails is run once more, and
    # ctest's output shows both runs; one that fails twice fails the suite.
    run_ctest "windows build under Wine" windows-wine --repeat until-pass:2
}

# After an interrupted suite: the Wine suite's processes and prefix (a CTest
# fixture removes them at the suite's end, which ctest never reaches then).
windows_cleanup() {
    [ ! -d build-windows-wine/wine-suite ] || tests/wine/wine_prefix.sh cleanup build-windows-wine/wine-suite
}
