#!/usr/bin/env bash
# The checkout where people keep it and as they leave it, with the real CMake,
# compilers and emscripten, in a copy of the checkout's files (without its
# build folders) in the test's own folder:
#   checkout_test.sh odd-path    in a folder whose path holds a space, a $, a
#                                quote and a letter outside ASCII: the program
#                                and the tests that the path could break
#                                (clang-tidy, the committed picture, a key,
#                                the scripts' tests with such a TMPDIR, the
#                                install) build and pass, and the page builds
#   checkout_test.sh configure   after a configure that failed (and cached
#                                what it found missing), run.sh configures
#                                build/ afresh, builds and runs the program
#   checkout_test.sh page        a page build that fails after the program and
#                                the page were made leaves the page as it
#                                was; the next build lists the new source
#                                beside the program built from it
# The cases that build the page skip themselves without emscripten.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
checkout=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/color-and-shading-checkout.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export TMPDIR=$tmp
jobs=$(nproc)

# copy DIR: the checkout's files in DIR, without its build folders, and with
# src/main.cpp as committed, which the checks below hold to (a learner's edit
# of the working copy is not theirs to judge).
copy() {
    mkdir -p "$1"
    tar -C "$checkout" --exclude='./build*' --exclude=node_modules --exclude=./.git -cf - . |
        tar -C "$1" -xf -
    committed_main "$checkout" "$1/src/main.cpp"
}

# step LOG COMMAND...: runs it with its output in LOG; on failure, says so
# with the end of LOG and ends the test.
step() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        fail "$* failed: $(tail -n 30 "$log")"
        finish "$case"
    fi
}

# needs_emscripten: skips the rest of the test (ctest's SKIP_RETURN_CODE)
# without em++, unless what ran before failed.
needs_emscripten() {
    if ! command -v em++ >/dev/null; then
        [ "$failures" -eq 0 ] || finish "$case"
        echo "skipped: emscripten is not installed (./test.sh web installs it)"
        exit 77
    fi
}

# page_consistent PAGE: PAGE.gz and PAGE.br hold PAGE itself.
page_consistent() {
    cmp -s <(gzip -dc "$1.gz") "$1" &&
        node -e 'const fs = require("fs"), zlib = require("zlib");
            process.exit(zlib.brotliDecompressSync(fs.readFileSync(process.argv[1] + ".br"))
                .equals(fs.readFileSync(process.argv[1])) ? 0 : 1)' "$1"
}

case=$1
case $case in
odd-path)
    # A double quote is the one character left out: CMake's own compiler
    # check cannot build in such a folder.
    src="$tmp/check out \$HOME 'q' café"
    copy "$src"
    cd "$src"
    step "$tmp/configure.log" cmake --preset default -DCHECKS=ON
    step "$tmp/build.log" cmake --build --preset default --parallel "$jobs" \
        --target color-and-shading e2e-committed e2e
    mkdir "$src/tmp dir"
    step "$tmp/ctest.log" env TMPDIR="$src/tmp dir" ctest --preset default --parallel "$jobs" \
        -R '^(Checks\.ClangTidy|Program\.DrawsTheCommittedPicture|Keys/KeyRow\..*|Scripts\..*|Install\.PutsProgramAndDesktopEntryUnderPrefix)$'
    for expected in Checks.ClangTidy Program.DrawsTheCommittedPicture Keys/KeyRow. Scripts.Install; do
        grep -q "Test *#[0-9]*: $expected.* Passed" "$tmp/ctest.log" ||
            fail "$expected did not pass in $src: $(cat "$tmp/ctest.log")"
    done
    needs_emscripten
    step "$tmp/web.log" cmake --preset web
    step "$tmp/web-build.log" cmake --build --preset web --parallel "$jobs"
    while read -r file; do
        [ -s "build-web/$file" ] || fail "the site lists $file, which the build did not write"
    done <build-web/site-files.txt
    [ "$(grep -c '\.html$' build-web/site-files.txt)" -gt 1 ] ||
        fail "the site has no exercises' pages: $(cat build-web/site-files.txt)"
    ;;
configure)
    src=$tmp/src bin=$tmp/bin
    copy "$src"
    mkdir "$bin"
    # Every package counts as installed: nothing is installed.
    command_stub "$bin" "$tmp/calls" dpkg-query "echo 'install ok installed'"
    cd "$src"
    # The premise: a configure that fails, as one does without freeglut.
    if cmake --preset default -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GLUT=ON \
        >"$tmp/configure.log" 2>&1; then
        fail "the configure without freeglut went through: $(tail -n 20 "$tmp/configure.log")"
    fi
    [ -f build/CMakeCache.txt ] || fail "the failed configure left no build/CMakeCache.txt"
    # The program runs up to GLUT's display, which names no server.
    for round in first second; do
        status=0
        env -u DISPLAY PATH="$bin:$PATH" ./run.sh -display :no-such-display >"$tmp/run.log" 2>&1 ||
            status=$?
        grep -q "failed to open display ':no-such-display'" "$tmp/run.log" ||
            fail "the $round run.sh after a failed configure did not run the program (status $status): $(tail -n 30 "$tmp/run.log")"
        if [ $round = first ]; then
            grep -q "configuring it afresh" "$tmp/run.log" ||
                fail "run.sh does not say that it configures build/ afresh: $(cat "$tmp/run.log")"
        else
            ! grep -q -e "afresh" -e "^-- Configuring" "$tmp/run.log" ||
                fail "the second run.sh configured build/ again: $(cat "$tmp/run.log")"
        fi
    done
    ;;
page)
    needs_emscripten
    src=$tmp/src bin=$tmp/bin
    copy "$src"
    mkdir "$bin"
    cd "$src"
    step "$tmp/configure.log" cmake --preset web
    step "$tmp/build.log" cmake --build --preset web --parallel "$jobs"
    cp build-web/index.html "$tmp/before.html"
    old_script=$(cat build-web/web/color-and-shading.js)
    # A new program: the window asked for elsewhere (a line that no
    # exercise's answer holds).
    grep -q 'glutInitWindowPosition(50, 50);' src/main.cpp || fail "the premise: no window position to edit"
    sed -i 's/glutInitWindowPosition(50, 50);/glutInitWindowPosition(60, 50);/' src/main.cpp
    # The build fails as it writes the pages, after each program is built
    # (their gzip copies are made with zopfli, which fails here).
    command_stub "$bin" "$tmp/calls" zopfli
    if PATH="$bin:$PATH" cmake --build --preset web --parallel "$jobs" >"$tmp/failed.log" 2>&1; then
        fail "the premise: the build went through without zopfli"
    fi
    [ "$(cat build-web/web/color-and-shading.js)" != "$old_script" ] ||
        fail "the premise: the failed build did not build the new program"
    cmp -s build-web/index.html "$tmp/before.html" || fail "the failed build changed the page, or removed it"
    for page in build-web/index.html build-web/exercises/*.html; do
        page_consistent "$page" || fail "after the failed build, $page and its compressed copies differ"
    done
    step "$tmp/rebuild.log" cmake --build --preset web --parallel "$jobs"
    grep -q 'glutInitWindowPosition(60, 50)' build-web/index.html &&
        ! grep -q 'glutInitWindowPosition(50, 50)' build-web/index.html ||
        fail "the page built again does not list the new source"
    script=$(cat build-web/web/color-and-shading.js)
    [ "$script" != "$old_script" ] && [[ $(cat build-web/index.html) == *"$script"* ]] ||
        fail "the page built again does not hold the program built from the new source"
    for page in build-web/index.html build-web/exercises/*.html; do
        page_consistent "$page" || fail "$page and its compressed copies differ"
    done
    ;;
*)
    echo "unknown case: $1" >&2
    exit 2
    ;;
esac
finish "$case"
