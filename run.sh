#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
# Arguments go to the program (and so to GLUT, e.g. -display :1).
#   ./run.sh --web [PORT]   builds the page instead and serves build-web/ on
#                           127.0.0.1 (at PORT, else a free port); Ctrl-C stops
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

# The window needs a display; without one, say so before installing anything.
# (GLUT's -display option names one too.)
if [ "${1:-}" != --web ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
    [[ ! " $* " =~ " -display " ]]; then
    cat >&2 <<MSG
There is no display to open the window on: neither DISPLAY nor WAYLAND_DISPLAY
is set. Nothing was installed or built. Either
  - run ./run.sh from a terminal in a desktop session,
  - or log in with ssh -X (X forwarding) from a desktop and run it there,
  - or run ./run.sh --web, which needs no display, and open the address it
    prints in a browser.
MSG
    exit 1
fi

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
