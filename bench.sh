#!/usr/bin/env bash
# Builds what the benchmark needs and runs it on a private Xvfb: the program
# against the floor (bench/floor.cpp), alternating launch by launch.
#   ./bench.sh [--quick] [--json]
#   ./bench.sh --web [--quick] [--json]   the page against bench/web/floor.html
#                                         in headless Chromium and in Firefox ESR
#                                         on an Xvfb of its own (bench/web/run.js)
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

if [ "${1:-}" = --web ]; then
    shift
    . scripts/web.sh
    {
        install_missing $(web_packages)
        web_install_closure
        configure_and_build web
        web_install_driver
    } >&2
    exec node bench/web/run.js build-web "$@"
fi

MANUAL_BUILD="cmake --preset default && cmake --build --preset default && ./build/bench/bench"
{
    install_missing $(build_packages) $(test_packages)
    configure_and_build default
} >&2
exec ./build/bench/bench "$@"
