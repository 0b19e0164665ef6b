#!/usr/bin/env bash
# Installs what is missing, builds the program and opens its window.
# Arguments go to the program (and so to GLUT, e.g. -display :1).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/common.sh

install_missing $(build_packages)
configure_and_build default -DBUILD_TESTING=OFF
exec ./build/color-and-shading "$@"
