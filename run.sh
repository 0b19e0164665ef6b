#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
# Arguments go to the program (and so to GLUT, e.g. -display :1).
#   ./run.sh --web [PORT]   builds the page instead and serves build-web/ on
#                           127.0.0.1 (at PORT, else a free port); Ctrl-C stops
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

if [ "${1:-}" = --web ]; then
    . scripts/web.sh
    install_missing $(web_build_packages)
    web_install_closure >&2
    configure_and_build web >&2
    exec node web/serve.js build-web "${2:-0}"
fi

install_missing $(build_packages)
configure_and_build default -DBUILD_TESTING=OFF
exec ./build/color-and-shading "$@"
