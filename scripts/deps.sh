# Sourced by scripts/run and scripts/test: installs the Debian 12 packages the
# build needs, only when some are missing, and never upgrades a package that
# is already installed.
QUORVEL_PACKAGES=(
    cmake ninja-build g++ pkg-config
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
