#!/usr/bin/env bash
# Fuzzes every target for the given number of seconds each (default 60),
# starting from the seed corpora that make_corpus writes. Findings stay in
# build/native/fuzz/findings; the run fails when a target found something.
#   bash scripts/fuzz.sh [SECONDS]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

bash scripts/setup.sh || exit 1
cmake --preset native >/dev/null && cmake --build --preset native --target fuzzers >/dev/null || exit 1
fuzz=build/native/fuzz
corpus=$fuzz/corpus
findings=$fuzz/findings
mkdir -p "$corpus" "$findings"
"$fuzz/make_corpus" "$fuzz/seeds" || exit 1

passed=0
failed=0
for target in bmp listfile inttext record; do
    mkdir -p "$corpus/$target"
    dict=()
    # BMP inputs may be as long as a header that the header check reads
    # beyond its first 4096 bytes.
    max_len=4096
    [ "$target" = bmp ] && dict=(-dict=fuzz/bmp.dict) && max_len=16384
    echo "== fuzzing $target for ${seconds}s"
    if "$fuzz/${target}_fuzz" "${dict[@]}" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
        -max_len="$max_len" -artifact_prefix="$findings/$target-" -print_final_stats=1 \
        "$corpus/$target" "$fuzz/seeds/$target" >"$fuzz/$target.log" 2>&1; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        tail -40 "$fuzz/$target.log"
    fi
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^Done' "$fuzz/$target.log" | tr '\n' ' '
    echo
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
