#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run
# again: it asks apt only for what is missing and says what that is.
# Needs root (apt-get); on a developer machine run it with sudo.
set -euo pipefail

packages=(
    # native build
    g++ cmake ninja-build ccache googletest python3
    # the fuzz targets: Debian's default clang 14 cannot compile the
    # std::expected of libstdc++ 12, clang 19 can; its runtime holds libFuzzer
    clang-19 libclang-rt-19-dev
    # Windows cross build and the Windows test runs
    g++-mingw-w64-x86-64-posix wine64 wine xvfb xauth
    # audio: PulseAudio for capture and the sounds, LAME for MP3, and the
    # tools the tests use to feed, record and decode
    libpulse-dev pulseaudio pulseaudio-utils libmp3lame-dev mpg123 sox libsox-fmt-mp3 lame
    # D-Bus: the watch for the PC waking from sleep, and a private bus in tests
    libdbus-1-dev dbus dbus-bin dbus-daemon
    # X11 typing and the clipboard (XTest, XFixes), a GTK text field to type
    # into in tests, and the tools the tests and benchmarks compare against
    libx11-dev libxtst-dev libxfixes-dev libxi-dev libgtk-3-dev xdotool xclip
    # the listening indicator: RandR for the monitors, the Shape extension,
    # and the accessibility bus (AT-SPI) to find the caret of other programs
    libxrandr-dev libxext-dev libatspi2.0-dev at-spi2-core libatk-bridge2.0-0
    # the tests that drive GTK windows over the accessibility bus from Python
    # (tests/atspi/), and xprop to clear the bus's name off the root window
    python3-pyatspi python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0 x11-utils
    # the offline English recognizer behind orlato-sphinx, and speech for tests
    libpocketsphinx-dev pocketsphinx-en-us flite curl
    # JSON (header-only, also used by the Windows build)
    nlohmann-json3-dev
    # the control pipe's endpoint: standalone Asio (header-only, both
    # builds), and socat to connect to it as another user in tests
    libasio-dev socat
    # the host on Linux: GDBus for the bus name, the tray item and notices;
    # in tests a real tray (xfce4-panel), a real notification daemon (dunst)
    # and screenshots (ImageMagick)
    libglib2.0-dev dbus-x11 dunst imagemagick
    # HTTPS on Linux (libcurl), and the digests and signatures of downloads
    # and updates (libgcrypt, also linked statically into the Windows build);
    # openssl makes the test servers' certificates
    libcurl4-openssl-dev libgcrypt20-dev libgcrypt-mingw-w64-dev openssl
)
# Installed without their recommended packages: the panel would otherwise
# bring a whole desktop. The clipboard manager (xfce4-clipman) is the real
# one the clipboard tests hand the restored contents to.
lean_packages=(xfce4-panel xfce4-clipman)

missing=()
missing_lean=()
for p in "${lean_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing_lean+=("$p")
    fi
done
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ]; then
    echo "install-deps: all $((${#packages[@]} + ${#lean_packages[@]})) packages are present"
    exit 0
fi

echo "install-deps: installing ${missing[*]} ${missing_lean[*]}"
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: need root to install packages; run: sudo $0" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# Wine's recommended packages bring GnuTLS, which its HTTPS stack needs.
if [ ${#missing[@]} -gt 0 ]; then
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if [ ${#missing_lean[@]} -gt 0 ]; then
    apt-get install -y -qq --no-install-recommends "${missing_lean[@]}" >/dev/null
fi
echo "install-deps: done"
