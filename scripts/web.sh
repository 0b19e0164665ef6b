# The web suite: the program built to WebAssembly with Debian's emscripten
# (build-web/ is the site), served as it is on 127.0.0.1 and driven by
# tests/web in headless Chromium and in Firefox ESR, which runs in a window on
# an Xvfb with openbox. Sourced by test.sh, run.sh and bench.sh.

# What building and serving the page needs. emscripten brings node-acorn, which
# emcc needs at -O1 and above (web/CMakeLists.txt points NODE_PATH at it). npm
# comes with nodesource's nodejs, and on its own with Debian's.
web_build_packages() {
    echo cmake make emscripten nodejs
    command -v npm >/dev/null || echo npm
}

web_packages() {
    echo $(web_build_packages) chromium g++ libgtest-dev libpng-dev zlib1g-dev \
        firefox-esr xvfb xauth x11-xkb-utils openbox libgl1-mesa-dri fonts-dejavu-core libxtst-dev
}

# The driver's npm packages (tests/web/driver), exactly as locked; none runs an
# install script. The suite and the web benchmark both drive the browsers with it.
web_install_driver() {
    (cd tests/web/driver && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
}

# The Closure Compiler that minifies the page's script (web/closure), exactly
# as locked, before the page is built (web/CMakeLists.txt finds it there).
web_install_closure() {
    (cd web/closure && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
}

# web_suite WERROR   (ON or OFF)
web_suite() {
    local werror=$1
    web_install_closure || return 1
    configure_and_build web -DWARNINGS_AS_ERRORS="$werror" || return 1
    web_install_driver || return 1
    configure_and_build web-tests -DWARNINGS_AS_ERRORS="$werror" || return 1
    run_ctest web web-tests
}
