# The web suite: the program built to WebAssembly with Debian's emscripten
# (build-web/ is the site), served as it is on 127.0.0.1 and driven by
# tests/web in headless Chromium and in Firefox ESR, which runs in a window on
# an Xvfb with openbox. Sourced by test.sh, run.sh and bench.sh.

# What building and serving the page needs. emscripten brings node-acorn, which
# emcc needs at -O1 and above (web/CMakeLists.txt points NODE_PATH at it). npm
# comes with nodesource's nodejs, and on its own with Debian's. cmark-gfm
# renders the lesson into the page, terser minifies the page's own scripts,
# zopfli makes the pages' gzip copies, and patch applies the exercises'
# answers for their pages to src/main.cpp as committed, which git gives.
web_build_packages() {
    echo cmake make emscripten nodejs cmark-gfm terser zopfli patch git
    command -v npm >/dev/null || echo npm
}

# xdotool: the web benchmark's real key presses in Firefox (bench/web/run.js).
# dbus-daemon and dbus-bin: a desktop's session bus, which a test makes to see
# that the browsers leave it alone (tests/web/start_test.cpp).
web_packages() {
    echo $(web_build_packages) chromium g++ libgtest-dev libpng-dev zlib1g-dev \
        firefox-esr xvfb xauth x11-xkb-utils openbox libgl1-mesa-dri fonts-dejavu-core libxtst-dev \
        xdotool dbus-daemon dbus-bin
}

# npm_ci_once DIR: DIR's npm packages exactly as locked, with no install
# script run; again only when its package-lock.json has changed since (a copy
# of the lock that was installed is kept in node_modules/).
npm_ci_once() {
    local lock=$1/package-lock.json stamp=$1/node_modules/.installed-package-lock.json
    cmp -s "$lock" "$stamp" && return 0
    (cd "$1" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) &&
        mkdir -p "$1/node_modules" && cp "$lock" "$stamp"
}

# The driver's npm packages (tests/web/driver). The suite and the web
# benchmark both drive the browsers with it.
web_install_driver() {
    npm_ci_once tests/web/driver
}

# The Closure Compiler that minifies the page's script (web/closure), before
# the page is built (web/CMakeLists.txt finds it there).
web_install_closure() {
    npm_ci_once web/closure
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

# After an interrupted suite: every process of the suite's folder, the
# browsers among them, and the folder (a CTest fixture removes them at the
# suite's end, which ctest never reaches then; tests/web/web_suite.sh).
web_cleanup() {
    [ ! -d build-web-tests/web-suite ] || tests/web/web_suite.sh cleanup build-web-tests/web-suite
}
