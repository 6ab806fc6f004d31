#!/usr/bin/env bash
# Runs the test command as on a brand-new machine: a minimal Debian 12 made
# with debootstrap, a clean clone of this repository's committed HEAD in it,
# then `bash .ci/run` inside it through chroot, as root, with a bare
# environment. Nothing from this machine's installed packages reaches it.
#   sudo bash scripts/fresh-debian.sh [ROOT]   (default /srv/olvastra-fresh)
# An existing ROOT is reused as it is (copy a fresh one to start from zero).
# Takes 10 to 20 minutes; the log ends with the test command's summary.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/srv/olvastra-fresh}
mirror=${OLV_DEBIAN_MIRROR:-http://deb.debian.org/debian}

if [ ! -x "$root/bin/bash" ]; then
    command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap >/dev/null; }
    debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
# A mktemp-style 0700 top folder would lock the tests' unprivileged user out.
chmod 0755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -rf "$root/work/olvastra"
mkdir -p "$root/work"
git clone -q "$repo" "$root/work/olvastra"

mounted=()
unmount() {
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" || true; done
}
trap unmount EXIT
for fs in proc sys dev dev/shm; do
    mkdir -p "$root/$fs"
    case $fs in
        proc) mount -t proc proc "$root/proc" ;;
        sys) mount -t sysfs sys "$root/sys" ;;
        dev) mount --bind /dev "$root/dev" ;;
        dev/shm) mount -t tmpfs -o mode=1777 shm "$root/dev/shm" ;;
    esac
    mounted+=("$root/$fs")
done

chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${LANG:+LANG=$LANG} CI=true bash -c 'cd /work/olvastra && bash .ci/run'
