#!/usr/bin/env bash
# Builds what the benchmark needs and runs it on a private Xvfb: the program
# against the floor (bench/floor.cpp), alternating launch by launch.
#   ./bench.sh [--quick] [--json]
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

{
    install_missing $(build_packages) $(test_packages)
    configure_and_build default
} >&2
exec ./build/bench/bench "$@"
