#!/usr/bin/env bash
# Installs what building, running and testing need, only what is missing.
# Debian packages; run as root (or with sudo available).
set -euo pipefail

# fonts-wine is only recommended by wine, and installs here go without
# recommends: Wine's own fonts (MS Sans Serif, Tahoma, Marlett for the
# caption's boxes), which the window's size and the window tests rely on.
# FAT and exFAT through FUSE: volumes without hard links, for the fat tests.
packages=(
    cmake make g++ googletest libgtest-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    mingw-w64 g++-mingw-w64-x86-64-posix
    wine wine64 xvfb xdotool imagemagick x11-utils libx11-dev time
    fonts-wine
    fusefat dosfstools exfat-fuse exfatprogs
    nsis
    libxxhash-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
