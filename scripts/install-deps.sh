#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Idempotent: asks apt only for what is missing, and refreshes the package lists once.
#
#   bash scripts/install-deps.sh [--windows-deps FOLDER]
#       also fetches the source packages of the Windows build's libraries into FOLDER (a build
#       folder's windows-deps/), which that build cross-compiles (scripts/windows-deps.sh)
set -euo pipefail
windows_deps=
if [ "${1:-}" = "--windows-deps" ] && [ -n "${2:-}" ]; then
  windows_deps=$2
fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # fuzz targets of the std::expected readers (clang 14 cannot build libstdc++ 12's <expected>)
  clang-16 libclang-rt-16-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev
  libzip-dev nlohmann-json3-dev libboost-url1.81-dev libbrotli-dev brotli
  # desktop pieces a real session has; the web view's sandbox
  glib-networking gsettings-desktop-schemas dbus dbus-x11 fonts-dejavu-core
  bubblewrap xdg-dbus-proxy
  # tests and tools
  libgtest-dev libgmock-dev googletest libbenchmark-dev minisign openssl python3 zip curl nodejs
  xvfb xauth x11-utils xdotool iproute2
  # the Windows guard: cross-built with mingw-w64 and tested under Wine
  g++-mingw-w64-x86-64 wine wine64
  # the portable core cross-built for Windows (POSIX-thread compiler, GoogleTest's sources)
  g++-mingw-w64-x86-64-posix googletest
  # the Windows installer (NSIS), built by the packaging step and installed under Wine
  nsis
  # the Windows build's libraries: zlib built for mingw-w64, the tools that build the others from
  # their Debian sources
  libz-mingw-w64-dev dpkg-dev autoconf automake libtool
  # a real window manager for window tests (maximise, minimise, frames, focus); the desktops'
  # own, which judge a window's coming to the front by the user's action
  openbox wmctrl mutter xfwm4 xfconf
  # the update behind an office proxy: a real proxy, and the desktop's setting in dconf
  tinyproxy dconf-service dconf-gsettings-backend libglib2.0-bin
  # packaging and its checks (dpkg-shlibdeps needs `file`)
  file desktop-file-utils appstream lintian devscripts
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -n "$windows_deps" ]; then
  # Without them the Windows build leaves out what needs them, and says so.
  bash "$(dirname "$0")/windows-deps.sh" fetch "$windows_deps" ||
    echo "install-deps: the Windows libraries' sources could not be fetched" >&2
fi
