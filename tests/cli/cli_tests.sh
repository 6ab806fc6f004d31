#!/usr/bin/env bash
# Runs olvastra-cli as a script would: folders made by make_frames, then the
# printed lines, exit codes and files checked. Windows builds (.exe) run
# under Wine, in the session of scripts/wine-session.sh.
#   cli_tests.sh CLI MAKE_FRAMES
set -u
cli_program=$1
frames_program=$2
work=$(mktemp -d /tmp/olvastra-cli.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# Runs a program of the build; Wine's output always goes to files, never
# pipes, and loses the CRs of Windows line ends afterwards.
run() {  # run PROGRAM OUT ERR ARGS...
    local program=$1 out=$2 err=$3 code
    shift 3
    if [[ $program == *.exe ]]; then
        wine "$program" "$@" >"$out.raw" 2>"$err.raw"
        code=$?
        tr -d '\r' <"$out.raw" >"$out"; tr -d '\r' <"$err.raw" >"$err"
        rm -f "$out.raw" "$err.raw"
        return $code
    fi
    "$program" "$@" >"$out" 2>"$err"
}
cli() { run "$cli_program" "$work/stdout" "$work/stderr" "$@"; }
make_frames() { run "$frames_program" "$work/frames.out" "$work/frames.err" "$@"; }

check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: $name"; fi
}
# The little-endian 32-bit field at an offset of a file.
field32() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }
field16() { od -An -t d2 -j "$2" -N 2 "$1" | tr -d ' '; }

# --help and --version
cli --help
check "help exits 0" test $? -eq 0
check "help lists the exit codes" grep -q "3  a folder had no liste.txt" "$work/stdout"
cli --version
check "version" grep -qE '^olvastra-cli [0-9]+\.[0-9]+\.[0-9]+$' "$work/stdout"

# Bad command lines: exit 2, no folder touched.
mkdir "$work/untouched" && make_frames "$work/untouched" 2 4 4 24
before=$(cat "$work/untouched"/* | md5sum)
for args in "--dx abc $work/untouched" "--dx" "--depth 8 $work/untouched" "--jobs 0 $work/untouched" \
    "--jobs 17 $work/untouched" "--bogus $work/untouched" ""; do
    # shellcheck disable=SC2086
    cli $args
    check "bad command line '$args' exits 2" test $? -eq 2
done
check "bad command lines touch nothing" test "$before" = "$(cat "$work/untouched"/* | md5sum)"

# A good folder: frames enlarged, centerx raised, "Finished".
mkdir "$work/good" && make_frames "$work/good" 3 10 6 24
cli --dx 21 --dy '$B' --depth 24 "$work/good"
check "good folder exits 0" test $? -eq 0
check "good folder line" test "$(cat "$work/stdout")" = "$work/good: Finished"
check "frame width 10+21" test "$(field32 "$work/good/frame00000.bmp" 18)" = 31
check "frame height 6+11" test "$(field32 "$work/good/frame00002.bmp" 22)" = 17
check "frame depth 24" test "$(field16 "$work/good/frame00001.bmp" 28)" = 24
check "centerx raised by 10" grep -q "^centerx:15"$'\r'"\$" "$work/good/liste.txt"
check "progress on stderr when not a terminal" grep -q "3/3 $work/good" "$work/stderr"

# --quiet: nothing on stderr.
cli --quiet "$work/good"
check "quiet leaves stderr empty" test ! -s "$work/stderr"

# Several folders: in order; a failing one does not stop the others; exit 1.
mkdir "$work/bad" "$work/nolist" "$work/after"
make_frames "$work/bad" 2 4 4 24 && printf 'not a picture, only named like one' >"$work/bad/frame00001.bmp"
make_frames "$work/nolist" 1 4 4 8 && rm "$work/nolist/liste.txt"
make_frames "$work/after" 1 4 4 8
bad_before=$(cat "$work/bad"/* | md5sum)
cli --quiet "$work/bad" "$work/nolist" "$work/after"
check "a failed folder exits 1" test $? -eq 1
cat >"$work/expected.txt" <<EXPECTED
$work/bad: Bitmap image is not valid.
$work/nolist: No Liste.txt File Found. Aborting. Please enter the correct Folder
$work/after: Finished
EXPECTED
check "one line per folder, in order" diff "$work/expected.txt" "$work/stdout"
check "the failed folder is untouched" test "$bad_before" = "$(cat "$work/bad"/* | md5sum)"
check "the folder after it was processed" test "$(field32 "$work/after/frame00000.bmp" 18)" = 24

# Frames worked on at once give the files of one frame after the other.
mkdir "$work/one" "$work/many"
make_frames "$work/one" 40 9 7 24 && make_frames "$work/many" 40 9 7 24
cli --quiet --jobs 1 "$work/one" && sed "s|$work/one|X|" "$work/stdout" >"$work/out-one.txt"
cli --quiet --jobs 4 "$work/many" && sed "s|$work/many|X|" "$work/stdout" >"$work/out-many.txt"
check "jobs: a line of its own" test "$(cat "$work/out-one.txt")" = "X: Finished"
check "jobs: the same line" diff "$work/out-one.txt" "$work/out-many.txt"
check "jobs: the same files" diff -r "$work/one" "$work/many"

# Only a folder without a list file: exit 3.
cli --quiet "$work/nolist"
check "no list file exits 3" test $? -eq 3

# Past a file size limit the write fails like a full disk: a message, not a
# killed process; the small list file was written, the frame stays as it was
# and nothing is left behind.
if [[ $cli_program != *.exe ]]; then
    mkdir "$work/limited" && make_frames "$work/limited" 2 64 64 24
    limited_before=$(cat "$work/limited"/*.bmp | md5sum)
    (ulimit -f 20; cli --quiet "$work/limited")
    check "a file size limit exits 1" test $? -eq 1
    check "a file size limit is a write error" test "$(cat "$work/stdout")" = "$work/limited: Stream write error."
    check "a file size limit keeps the frames" test "$limited_before" = "$(cat "$work/limited"/*.bmp | md5sum)"
    check "a file size limit leaves no temporary file" test "$(ls "$work/limited" | wc -l)" = 3
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
