# Shared by run.sh, test.sh and bench.sh: install what is missing, then configure
# and build. Each platform's suite lives in scripts/PLATFORM.sh. Sourced, not run.

ALL_PLATFORMS="linux windows web"

# Debian's and Ubuntu's package names, by what they are needed for.
glut_package() {
    # Ubuntu 22.04 still names the freeglut development package the old way.
    . /etc/os-release
    if [ "${ID:-}" = ubuntu ] && [ "${VERSION_ID:-}" = 22.04 ]; then
        echo freeglut3-dev
    else
        echo libglut-dev
    fi
}

build_packages() {
    echo g++ make cmake libgl-dev libglu1-mesa-dev "$(glut_package)"
}

test_packages() {
    echo xvfb xauth x11-xkb-utils openbox matchbox-window-manager fonts-dejavu-core libgl1-mesa-dri libxtst-dev libgtest-dev libpng-dev \
        valgrind strace desktop-file-utils clang clang-tidy clang-format cppcheck
}

# Installs whichever of the given packages are not installed yet, with apt-get
# as root or through sudo; elsewhere says what to install and stops.
install_missing() {
    if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
        cat >&2 <<MSG
This script installs its dependencies on Debian 12, Ubuntu 22.04 and Ubuntu 24.04.
On this system, install by hand:
  - a C++17 compiler, make and CMake 3.16 or newer
  - the development files of OpenGL, GLU and freeglut
  - for the tests: Xvfb, openbox, and the development files of XTest, GoogleTest and libpng
then build with:  cmake -S . -B build && cmake --build build
MSG
        exit 1
    fi
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "Missing packages: ${missing[*]}. Install them as root (no sudo here)." >&2
            exit 1
        fi
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build PRESET [CMAKE OPTION ...]   (presets: CMakePresets.json)
configure_and_build() {
    local preset=$1
    shift
    cmake --preset "$preset" "$@"
    cmake --build --preset "$preset" --parallel "$(nproc)"
}
