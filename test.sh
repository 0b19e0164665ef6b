#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs the
# whole suite. Every test starts its own Xvfb, so no display is needed and none
# is touched; the exit status is the suite's.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

install_missing $(build_packages) $(test_packages)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

# The whole suite three times: built with GCC (plus the static checks), with
# the sanitizers, and with Clang.
configure_and_build default -DWARNINGS_AS_ERRORS="$werror" -DCHECKS=ON
configure_and_build sanitize -DWARNINGS_AS_ERRORS="$werror" -DCHECKS=OFF
configure_and_build clang -DWARNINGS_AS_ERRORS="$werror" -DCHECKS=OFF
status=0
for preset in default sanitize clang; do
    echo "== suite: $preset build"
    ctest --preset "$preset" --parallel "$(nproc)" || status=1
done
exit $status
