#!/usr/bin/env bash
# Draws docs/flat.png and docs/smooth.png afresh with the program, on a private
# Xvfb. Run it after any change to what the program draws.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

{
    install_missing $(build_packages) $(test_packages)
    configure_and_build default
} >&2
./build/tests/harness/capture docs
