#!/usr/bin/env bash
# A private Wine prefix and, when there is no display, a private Xvfb, for
# running the Windows program and its tests. Source it:
#   source scripts/wine-session.sh    # sets WINEPREFIX, DISPLAY, traps EXIT
# It stops what it started when the sourcing shell exits. With
# OLV_KEEP_PREFIX=DIR the prefix lives in DIR and is kept, so that the
# program's registry (its remembered folder) survives from run to run.
set -euo pipefail

OLV_SESSION_DIR=$(mktemp -d /tmp/olvastra-wine.XXXXXX)
export WINEPREFIX=${OLV_KEEP_PREFIX:-$OLV_SESSION_DIR/prefix}
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers: nothing here needs them and nothing can be fetched.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads command lines and file names in the Unix charset: under a
# locale that is not UTF-8 (LC_ALL=C, or none set) names outside ASCII come
# out garbled, wide ones too.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then export LC_ALL=C.UTF-8; fi
OLV_XVFB_PID=

olv_session_stop() {
    WINEPREFIX=$WINEPREFIX wineserver -k >/dev/null 2>&1 || true
    if [ -n "$OLV_XVFB_PID" ]; then kill "$OLV_XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$OLV_SESSION_DIR"
}
trap olv_session_stop EXIT

if [ -z "${DISPLAY:-}" ] || [ -n "${OLV_FORCE_XVFB:-}" ]; then
    # The server picks a display number that is free, and says which: a
    # number whose socket files look free may still be taken, as the abstract
    # sockets of X servers in other folders' /tmp (a chroot) are not seen.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$OLV_SESSION_DIR/display" \
        >"$OLV_SESSION_DIR/xvfb.log" 2>&1 &
    OLV_XVFB_PID=$!
    for _ in $(seq 100); do [ -s "$OLV_SESSION_DIR/display" ] && break; sleep 0.1; done
    if [ ! -s "$OLV_SESSION_DIR/display" ]; then
        echo "wine-session: the virtual X server did not start:" >&2
        cat "$OLV_SESSION_DIR/xvfb.log" >&2
        exit 1
    fi
    export DISPLAY=:$(tr -d '\n' <"$OLV_SESSION_DIR/display")
fi

# A persistent server started here, with its output in a file: a server
# started later by a test would hold the test runner's pipes open.
olv_fresh_prefix=
[ -e "$WINEPREFIX/system.reg" ] || olv_fresh_prefix=1
mkdir -p "$WINEPREFIX"
wineserver -p >"$OLV_SESSION_DIR/wineserver.log" 2>&1
if [ -n "$olv_fresh_prefix" ]; then
    wineboot -i >"$OLV_SESSION_DIR/wineboot.log" 2>&1
    # Without a window manager Wine waits for one on every hide; let it draw its
    # own frames instead.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
fi
# Wine's own fonts (MS Sans Serif among them) are not found where it looks.
# Without them every text falls back to another face and the window's
# scaling changes, so a missing font stops the session here. A kept prefix
# made before they were installed gets them now.
if [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/sserife.fon" ]; then
    fonts=$(dirname "$(readlink -f "$(command -v wine)")")/../share/wine/fonts
    [ -d "$fonts" ] || fonts=/usr/share/wine/fonts
    for font in sserife.fon marlett.ttf tahoma.ttf; do
        if [ ! -f "$fonts/$font" ]; then
            echo "wine-session: Wine's font $font is missing from $fonts; install the Debian package fonts-wine (scripts/setup.sh does)" >&2
            exit 1
        fi
    done
    cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
fi
set +euo pipefail
