#!/usr/bin/env bash
# Sets everything up, builds both presets and runs every test: the native
# unit tests, then the Windows build's unit and window tests under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

passed=0
failed=0
# Adds up one ctest run's counts from its summary line.
count() {
    local line total bad
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}
log=$(mktemp -d /tmp/olvastra-test.XXXXXX)

echo "== native build and unit tests"
if cmake --preset native >"$log/native-configure.log" && cmake --build --preset native; then
    ctest --preset native 2>&1 | tee "$log/native.log"
    count "$log/native.log"
else
    cat "$log/native-configure.log"; failed=$((failed + 1))
fi

echo "== native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
if cmake --preset asan >"$log/asan-configure.log" && cmake --build --preset asan; then
    ctest --preset asan 2>&1 | tee "$log/asan.log"
    count "$log/asan.log"
else
    cat "$log/asan-configure.log"; failed=$((failed + 1))
fi

echo "== windows build; unit and window tests under Wine"
if cmake --preset windows >"$log/windows-configure.log" && cmake --build --preset windows; then
    (
        source scripts/wine-session.sh
        ctest --preset windows 2>&1 | tee "$log/windows.log"
    )
    count "$log/windows.log"
else
    cat "$log/windows-configure.log"; failed=$((failed + 1))
fi

rm -rf "$log"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
