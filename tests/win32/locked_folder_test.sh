#!/usr/bin/env bash
# The session log of a program in a folder its user may not write, as under
# Program Files for a standard user: the LockedFolder tests of
# session_log_tests, run by a user for whom file modes count.
#   bash locked_folder_test.sh SESSION_LOG_TESTS.exe OLV_STARTUP_PROBE.exe
# Needs the session of scripts/wine-session.sh. As root, the tests run as
# the unprivileged user 65534 in a Wine prefix of that user's own.
set -euo pipefail
tests=${1:?tests} probe=${2:?probe}
for variable in WINEPREFIX DISPLAY; do
    if [ -z "${!variable:-}" ]; then
        echo "locked_folder_test: $variable is not set; run the tests with scripts/test.sh" >&2
        exit 2
    fi
done

work=$(mktemp -d /tmp/olvlocked.XXXXXX)
chmod 0755 "$work"
folder="$work/Program Files/Olvastra"
mkdir -p "$folder"
cp "$probe" "$folder/"
cp "$tests" "$work/"
run=(env)
if [ "$(id -u)" = 0 ]; then
    mkdir "$work/home"
    chown 65534:65534 "$work/home"
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/home" WINEPREFIX="$work/home/prefix")
fi
cleanup() {
    "${run[@]}" wineserver -k >/dev/null 2>&1 || true
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0555 "$folder"

if [ "$(id -u)" = 0 ]; then
    # A prefix of the user's own: Wine refuses one that belongs to another.
    "${run[@]}" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
if "${run[@]}" touch "$folder/probe-write" 2>/dev/null; then
    echo "locked_folder_test: the user can still write $folder" >&2
    exit 1
fi

probe_path="Z:$(tr / '\\' <<<"$folder/$(basename "$probe")")"
# Never read Wine through a pipe: the output goes to a file first.
status=0
OLV_LOCKED_PROBE=$probe_path "${run[@]}" wine "$work/$(basename "$tests")" --gtest_filter='LockedFolderTest.*' \
    >"$work/out.txt" 2>&1 || status=$?
tr -d '\r' <"$work/out.txt"
if grep -q SKIPPED "$work/out.txt"; then
    echo "locked_folder_test: the tests were skipped" >&2
    exit 1
fi
exit "$status"
