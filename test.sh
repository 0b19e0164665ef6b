#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests, and runs the
# suites headless: every test starts its own X server (or browser), so no
# display is needed and none is touched. The exit status is the suites'.
#   ./test.sh              every platform
#   ./test.sh PLATFORM...  only these: linux, windows, web
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

platforms=("$@")
if [ ${#platforms[@]} -eq 0 ]; then
    for p in $ALL_PLATFORMS; do
        [ -f "scripts/$p.sh" ] && platforms+=("$p")
    done
fi
for p in "${platforms[@]}"; do
    if [[ ! " $ALL_PLATFORMS " =~ " $p " ]] || [ ! -f "scripts/$p.sh" ]; then
        echo "unknown platform: $p (platforms: $ALL_PLATFORMS)" >&2
        exit 2
    fi
    . "scripts/$p.sh"
done

packages=()
for p in "${platforms[@]}"; do
    packages+=($("${p}_packages"))
done
install_missing "${packages[@]}"

werror=OFF
[ "${CI:-}" = true ] && werror=ON
status=0
for p in "${platforms[@]}"; do
    echo "== platform: $p"
    "${p}_suite" "$werror" || status=1
done
exit $status
