#!/usr/bin/env bash
# Installs the Debian packages the build needs (build), the build and the
# tests need (test), or the Windows build needs (windows). As root it installs what is missing with apt-get; as
# another user it prints the exact command and stops.
set -euo pipefail

# The on-screen display draws its text with SDL2_ttf in a DejaVu font.
# libepoxy-dev: OpenGL and EGL entry points for --device gl. nlohmann-json3-dev:
# the results file (--results) and velmora-compare, which reads it.
build_pkgs=(g++ make cmake pkg-config libboost-dev libsdl2-dev libx11-dev libsdl2-ttf-dev fonts-dejavu-core
            libspng-dev libpng-dev zlib1g-dev nlohmann-json3-dev
            libgtest-dev libbenchmark-dev libepoxy-dev)
# The tests of the real window: a virtual X server, typed keys, the X
# server's view of the window, and a window-manager close request. The locale
# sources, from which a test makes a locale with a decimal comma. Clang and
# its runtime for the libFuzzer targets. The OpenGL device's tests: Mesa's
# EGL (surfaceless platform), its llvmpipe and softpipe drivers, and its
# Vulkan drivers for zink on lavapipe. The cross compiler for 64-bit ARM,
# for the check that the libraries build there. A Wayland compositor, for
# the check that run-benchmark.sh opens the window there. strace, to see
# that an output's folder is synced after the rename.
test_pkgs=(xvfb xdotool x11-utils libx11-dev locales clang libclang-rt-14-dev libegl1 libegl-mesa0
           libgl1-mesa-dri mesa-vulkan-drivers g++-aarch64-linux-gnu weston strace)
# The Windows build: MinGW-w64's cross compiler (POSIX threads variant) with
# its Windows, Direct3D 9 and D3DX 9 headers and import libraries; Boost's
# headers are the build's own. Its tests run it under Wine (64-bit), whose
# Direct3D 9 draws with OpenGL on Mesa's llvmpipe in the virtual X server.
windows_pkgs=(make cmake libboost-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)
windows_test_pkgs=(wine64 wine libgl1-mesa-dri xvfb x11-utils)

case "${1:-build}" in
  build) want=("${build_pkgs[@]}") ;;
  test) want=("${build_pkgs[@]}" "${test_pkgs[@]}" "${windows_pkgs[@]}" "${windows_test_pkgs[@]}") ;;
  windows) want=("${windows_pkgs[@]}") ;;
  *) echo "usage: setup-deps.sh [build|test|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "velmora: these Debian packages are needed:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
