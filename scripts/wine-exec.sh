#!/usr/bin/env bash
# Runs a Windows executable under Wine in the session that
# scripts/wine-session.sh prepared; CTest uses it for the windows preset.
if [ -z "${WINEPREFIX:-}" ]; then
    echo "wine-exec: no Wine session; run the tests with scripts/test.sh" >&2
    exit 2
fi
exec wine "$@"
