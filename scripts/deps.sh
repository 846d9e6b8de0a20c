# Sourced by scripts/run and scripts/test: installs the Debian 12 packages the
# build needs, only when some are missing, and never upgrades a package that
# is already installed.
QUORVEL_PACKAGES=(
    cmake ninja-build g++ pkg-config ccache lld
    qt6-base-dev qt6-multimedia-dev qt6-image-formats-plugins qt6-qpa-plugins
    libgcrypt20-dev libzip-dev zlib1g-dev libgl-dev
    libice-dev libsm-dev
)

quorvel_install_deps() {
    local missing=()
    local pkg
    for pkg in "${QUORVEL_PACKAGES[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-upgrade --no-install-recommends "${missing[@]}"
}

# The user interface is in Chinese: without a CJK font every text shows as boxes.
QUORVEL_PACKAGES+=(fonts-wqy-microhei)
# Qt's own dialogs and buttons in Chinese (qtbase_zh_CN.qm).
QUORVEL_PACKAGES+=(qt6-translations-l10n)
# Sound: Qt Multimedia plays through GStreamer on Debian 12; wave and MP3
# need the base and good plug-ins, WMA the libav one, and the output goes to
# PulseAudio or ALSA. The tests let GStreamer load only the plugins of these
# packages' modules (quorvel_gstreamer_modules in tests/CMakeLists.txt): a
# package of another module added here is added there too.
QUORVEL_PACKAGES+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-pulseaudio gstreamer1.0-alsa)
# The tests of a desktop session's end run the program on a display of its
# own, with a session manager of the test's.
QUORVEL_PACKAGES+=(xvfb)

# Both builds compile through ccache, into one cache beside the user's other
# caches (quorvel_compiler_cache_dir), so that a clone in another folder, or
# a folder built anew, reuses what was compiled before: paths under the
# clone are hashed relative to it, and the folder a compile runs in is hashed
# as the debug information names it, relative to the clone (the prefix maps
# of CMakeLists.txt), so an object taken from the cache names the files of
# the clone that takes it. Not in ccache's depend mode: that mode hands the
# compiler the paths as the build gives them, absolute, and the sanitizers'
# source locations, which no prefix map reaches, would name the clone that
# compiled the object; without it the compiler sees them relative to the
# folder it runs in. Nothing is taken on trust: a source that changes while
# it is compiled is not cached (ccache's own check, kept on), so a build
# during an edit or a merge never stores an object under the wrong sources.
# The cache keeps to its own folder and to its size: its temporary files
# too, which ccache would otherwise put in $XDG_RUNTIME_DIR whenever that is
# set (it makes a folder there even when told another one, so the compile
# does not see that variable). The build folders get the objects.
# QUORVEL_CCACHE=0 builds without it, and a machine without HOME or
# XDG_CACHE_HOME builds without it too. Sets quorvel_cmake_cache to the
# arguments for cmake's configure step; passed every time, they also take
# the cache out of a build folder that had it.
quorvel_compiler_cache_dir() {
    local base=${XDG_CACHE_HOME:-${HOME:+$HOME/.cache}}
    [ -n "$base" ] && printf '%s\n' "$base/quorvel/ccache"
}

quorvel_compiler_cache() {
    local root=$1 dir
    dir=$(quorvel_compiler_cache_dir) || dir=
    if [ "${QUORVEL_CCACHE:-1}" = 0 ] || [ -z "$dir" ] || ! command -v ccache >/dev/null; then
        quorvel_cmake_cache=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
        return 0
    fi
    local launcher="env;-u;XDG_RUNTIME_DIR;CCACHE_DIR=$dir;CCACHE_TEMPDIR=$dir/tmp;CCACHE_BASEDIR=$root"
    launcher+=";CCACHE_MAXSIZE=${QUORVEL_CCACHE_SIZE:-5G};ccache"
    quorvel_cmake_cache=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
}
