#!/usr/bin/env bash
# Installs every Debian package that building, testing, benchmarking and the demo need.
# Idempotent: packages already present are left alone; nothing is fetched from anywhere but apt.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang
  # checks run by scripts/test.sh: the C++ format, the shell scripts
  clang-format shellcheck
  # libraries
  libcurl4-openssl-dev libssl-dev libjsoncpp-dev zlib1g-dev libminizip-dev libdivsufsort-dev
  libbz2-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  nginx openssl curl aria2 bsdiff time hyperfine procps bc jq
  # fuzzing (libFuzzer runtime for clang)
  libclang-rt-14-dev
  # windows: Qt 6 Widgets, UI Tools (Designer layouts at run time), SVG; Xvfb for
  # window tests
  qt6-base-dev qt6-tools-dev qt6-svg-dev xvfb
  # the demo and the window benchmark drive the real window as a player: pointer and keyboard
  # (xdotool), its controls read through the accessibility bus (a session bus, the AT-SPI
  # registry and Debian's python3 with its bindings), pictures of the screen (ImageMagick),
  # the window's state and icon (xwininfo, xprop)
  xdotool dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 imagemagick x11-utils
  # the news page of the main window: a real browser engine (Qt WebEngine)
  qt6-webengine-dev
  # UI resource package: SVG rendering, the CJK face taken out of its collection, the fonts
  librsvg2-bin fonttools fonts-noto-cjk fonts-tlwg-loma-ttf
  # Arabic text: the package's fonts have no Arabic glyphs, so windows and the fit check use DejaVu
  fonts-dejavu-core
  # the Windows build: the mingw-w64 cross compilers, zlib for them, wine to run the tests, and
  # what scripts/windows-deps.sh needs to unpack and build Debian's sources of the other libraries
  mingw-w64 libz-mingw-w64-dev wine wine64 dpkg-dev perl make
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
# nginx from Debian starts a system instance on port 80; the project runs its own instances only.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
if [ -f /run/nginx.pid ]; then $SUDO nginx -s stop >/dev/null 2>&1 || true; fi
echo "setup: done"
