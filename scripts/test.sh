#!/usr/bin/env bash
# Sets everything up, builds every preset and runs every test: the native
# unit tests, the same under AddressSanitizer and UBSan, the batch, worker
# and file tests under ThreadSanitizer, a short fuzzing run of every target,
# then the Windows build's unit and window tests under Wine.
# Ends with "N passed, N failed" over all of them.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1

passed=0
failed=0
log=$(mktemp -d /tmp/olvastra-test.XXXXXX)
trap 'rm -rf "$log"' EXIT

# Adds up one ctest run's counts from its summary line. A skipped test
# (exit code 77: what it needs is not on this machine) counts apart, not
# as passed.
skipped=0
count_ctest() {
    local line
    line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    local bad total skips
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
    passed=$((passed + total - bad - skips))
    failed=$((failed + bad))
    skipped=$((skipped + skips))
}

# Adds up a plain "N passed, N failed" closing line.
count_plain() {
    local line
    line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' "$1" | tail -1)
    if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
    local rest=${line#*passed, }
    passed=$((passed + ${line%% passed*}))
    failed=$((failed + ${rest%% failed}))
}

# Configures, builds and tests one preset; the windows preset inside a
# private Wine session.
run_preset() {  # preset
    if ! cmake --preset "$1" >"$log/$1-configure.log" || ! cmake --build --preset "$1"; then
        cat "$log/$1-configure.log"
        failed=$((failed + 1))
        return
    fi
    if [ "$1" = windows ]; then
        (
            source scripts/wine-session.sh
            ctest --preset windows 2>&1 | tee "$log/windows.log"
        )
    else
        ctest --preset "$1" 2>&1 | tee "$log/$1.log"
    fi
    count_ctest "$log/$1.log"
}

echo "== every source file formatted as .clang-format says"
mapfile -t sources < <(find src tests fuzz bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | sort)
if clang-format --dry-run -Werror "${sources[@]}"; then
    passed=$((passed + 1))
else
    echo "formatting: run clang-format -i on the files above"
    failed=$((failed + 1))
fi

echo "== native build and unit tests"
run_preset native

echo "== native unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_preset asan

echo "== the batch, worker and file tests under ThreadSanitizer"
run_preset tsan

echo "== fuzzing every target for ${OLV_FUZZ_SECONDS:-60}s"
bash scripts/fuzz.sh "${OLV_FUZZ_SECONDS:-60}" 2>&1 | tee "$log/fuzz.log"
count_plain "$log/fuzz.log"

echo "== windows build; unit and window tests under Wine"
run_preset windows

if [ "$skipped" -gt 0 ]; then
    echo "$passed passed, $failed failed, $skipped skipped"
else
    echo "$passed passed, $failed failed"
fi
[ "$failed" -eq 0 ]
