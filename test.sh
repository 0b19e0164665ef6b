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

# The suite twice: against the plain build (with the slow memcheck session),
# then against the same sources built with AddressSanitizer and UBSan.
configure_and_build build -DBUILD_TESTING=ON -DWARNINGS_AS_ERRORS="$werror"
configure_and_build build-sanitize -DBUILD_TESTING=ON -DWARNINGS_AS_ERRORS="$werror" -DSANITIZE=ON
status=0
for dir in build build-sanitize; do
    echo "== suite against $dir"
    (cd "$dir" && ctest --output-on-failure --parallel "$(nproc)") || status=1
done
exit $status
