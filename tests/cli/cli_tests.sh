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
source "$(dirname "$0")/script_support.sh"

# --help and --version
cli --help
check "help exits 0" test $? -eq 0
check "help lists the exit codes" grep -q "3  a folder had no liste.txt" "$work/stdout"
check "help names --depth keep" grep -q "^Usage: .*\[--depth 16|24|32|keep\]" "$work/stdout"
cli --version
check "version" grep -qE '^olvastra-cli [0-9]+\.[0-9]+\.[0-9]+$' "$work/stdout"

# Bad command lines: exit 2, no folder touched.
mkdir "$work/untouched" && make_frames "$work/untouched" 2 4 4 24
before=$(cat "$work/untouched"/* | md5sum)
for args in "--dx abc $work/untouched" "--dx" "--depth 8 $work/untouched" "--depth kept $work/untouched" \
    "--jobs 0 $work/untouched" "--jobs 17 $work/untouched" "--bogus $work/untouched" \
    "--undo --no-undo $work/untouched" "--undo --dry-run $work/untouched" ""; do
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
check "stderr names the frame that failed, with its message" \
    grep -qxF "olvastra-cli: $work/bad: frame $work/bad${sep}frame00001.bmp: Bitmap image is not valid" "$work/stderr"
check "stderr names no frame for a folder without a list file" test "$(grep -c ": frame " "$work/stderr")" = 1

# A canvas that cannot be made: the frame's size and what it would come to.
mkdir "$work/canvas" && make_frames "$work/canvas" 2 6 6 24
for case in "-100 20 -94 x 26, which is no picture" "0 -10 6 x -4, which is no picture" \
    "70000 4000 70006 x 4006, more pixels than the largest picture holds (268435456)"; do
    read -r dx dy expected <<<"$case"
    cli --quiet --dx "$dx" --dy "$dy" "$work/canvas"
    check "dx $dx dy $dy: the window's message" grep -qxF "$work/canvas: Out of system resources." "$work/stdout"
    check "dx $dx dy $dy: the canvas explained" test "$(sed -E 's/frame0000[01]/frameN/' "$work/stderr" | tail -1)" = \
        "olvastra-cli: $work/canvas: frame $work/canvas${sep}frameN.bmp is 6 x 6; enlarged by $dx, $dy it would be $expected"
done

# A frame that passes the checks and fails where it is worked on (here: a
# file size limit the staged frame runs into) is named the same on one
# thread and on several: the first in list order.
if [[ $cli_program != *.exe ]]; then
    mkdir "$work/late" && make_frames "$work/late" 3 30 30 24
    for jobs in 1 3; do
        (ulimit -f 8 && cli --quiet --jobs $jobs "$work/late")
        check "a frame failing at work ($jobs jobs): the specified line" grep -qxF "$work/late: Stream write error." "$work/stdout"
        check "a frame failing at work ($jobs jobs) is named" \
            grep -qxE "olvastra-cli: $work/late: frame $work/late/frame0000[0-2].bmp: Stream write error" "$work/stderr"
        cp "$work/stderr" "$work/late-$jobs.err"
    done
    check "one thread and three name the same frame" cmp -s "$work/late-1.err" "$work/late-3.err"
fi

# --dry-run: what a run would do, and not a byte written.
mkdir "$work/dry" && make_frames "$work/dry" 3 10 6 24
printf 'not a picture, only named like one' >"$work/dry/frame00009.bmp"
mkdir "$work/dry-good" && make_frames "$work/dry-good" 3 10 6 24
# Names, sizes, times and bytes of the two folders.
dry_state() {
    stat -c "%y %n" "$work/dry" "$work/dry-good"
    ls -lA --time-style=full-iso "$work/dry" "$work/dry-good"
    cat "$work/dry"/* "$work/dry-good"/* | md5sum
}
dry_before=$(dry_state)
cli --quiet --dry-run --dx 21 --dy 4 "$work/dry-good" "$work/dry" "$work/nolist"
check "a dry run exits as the run would" test $? -eq 1
cat >"$work/expected.txt" <<EXPECTED
$work/dry-good: dry run, nothing is written
  frames: 3
  sizes before: 10x6 (3)
  sizes after:  31x10 (3)
  centerx: 1 of 1 entries change, from 5..5 to 15..15
$work/dry-good: Finished (exit code 0)
$work/dry: dry run, nothing is written
  frames: 4
$work/dry: Bitmap image is not valid. (exit code 1)
$work/nolist: dry run, nothing is written
$work/nolist: No Liste.txt File Found. Aborting. Please enter the correct Folder (exit code 3)
EXPECTED
check "a dry run's lines" diff "$work/expected.txt" "$work/stdout"
check "a dry run touches nothing" test "$dry_before" = "$(dry_state)"
cli --quiet --dry-run "$work/dry-good"
check "a dry run of a good folder exits 0" test $? -eq 0

# Frames worked on at once give the files of one frame after the other.
mkdir "$work/one" "$work/many"
make_frames "$work/one" 40 9 7 24 && make_frames "$work/many" 40 9 7 24
cli --quiet --jobs 1 "$work/one" && sed "s|$work/one|X|" "$work/stdout" >"$work/out-one.txt"
cli --quiet --jobs 4 "$work/many" && sed "s|$work/many|X|" "$work/stdout" >"$work/out-many.txt"
check "jobs: a line of its own" test "$(cat "$work/out-one.txt")" = "X: Finished"
check "jobs: the same line" diff "$work/out-one.txt" "$work/out-many.txt"
# The stores differ only in the time of their records.
check "jobs: the same files" diff -r -x .olvastra "$work/one" "$work/many"
check "jobs: the same store" diff <(ls "$work/one/.olvastra") <(ls "$work/many/.olvastra")

# --depth keep: every frame at its own depth, uncompressed with a 40-byte
# header; 1, 4 and 8-bit frames with their whole table. The same files on
# one thread and on workers; undo gives back every frame byte for byte.
mkdir "$work/mixed"
depths="1 4 8 16 24 32 rle4 rle8"
for depth in $depths; do
    mkdir "$work/part-$depth" && make_frames "$work/part-$depth" 2 9 5 "$depth"
    for frame in "$work/part-$depth"/frame*.bmp; do cp "$frame" "$work/mixed/$depth-${frame##*/}"; done
done
cp "$work/part-8/liste.txt" "$work/mixed/"
cp -r "$work/mixed" "$work/mixed-original" && cp -r "$work/mixed" "$work/mixed-jobs"
cli --quiet --dry-run --depth keep --dx 7 --dy 3 "$work/mixed"
check "keep: a dry run decodes every depth" grep -q "^$work/mixed: Finished (exit code 0)\$" "$work/stdout"
check "keep: a dry run touches nothing" diff -r "$work/mixed-original" "$work/mixed"
cli --quiet --depth keep --dx 7 --dy 3 --jobs 1 "$work/mixed"
check "keep exits 0" test $? -eq 0
check "keep line" test "$(cat "$work/stdout")" = "$work/mixed: Finished"
for depth in $depths; do
    bits=${depth#rle}
    case $bits in 1 | 4 | 8) entries=$((1 << bits)) ;; *) entries=0 ;; esac
    frame="$work/mixed/$depth-frame00001.bmp"
    check "keep: $depth frame at $bits bits" test "$(field16 "$frame" 28)" = "$bits"
    check "keep: $depth frame uncompressed" test "$(field32 "$frame" 30)" = 0
    check "keep: $depth frame has a 40-byte header" test "$(field32 "$frame" 14)" = 40
    check "keep: $depth frame has $entries table entries" test "$(field32 "$frame" 46)" = "$entries"
    check "keep: $depth frame enlarged" test "$(field32 "$frame" 18),$(field32 "$frame" 22)" = "16,8"
done
# make_frames gives a run-length frame the pixels of its uncompressed twin.
for bits in 4 8; do
    check "keep: rle$bits frames written as their uncompressed twins" \
        cmp "$work/mixed/rle$bits-frame00001.bmp" "$work/mixed/$bits-frame00001.bmp"
done
cli --quiet --depth keep --dx 7 --dy 3 --jobs 3 "$work/mixed-jobs"
check "keep: the same files on workers" diff -r -x .olvastra "$work/mixed" "$work/mixed-jobs"
cli --undo "$work/mixed"
check "keep: undo exits 0" test $? -eq 0
check "keep: undo gives back every frame" diff -r "$work/mixed-original" "$work/mixed"

# One folder named more than once, by another spelling, through a link or
# by its absolute path, is processed once: one line on stdout for its first
# name, a note on stderr for each later one, the files of a single run, and
# an undo that gives back the original. The dry run and the undo likewise.
mkdir "$work/once-original" && make_frames "$work/once-original" 2 6 4 24
cp -r "$work/once-original" "$work/once-single"
cli --quiet "$work/once-single"
for names in "K K/ ./K" "K K-link" "K $work/K"; do
    rm -rf "$work/K" "$work/K-link" && cp -r "$work/once-original" "$work/K" && ln -s K "$work/K-link"
    later=$(($(wc -w <<<"$names") - 1))
    # shellcheck disable=SC2086
    (cd "$work" && cli --quiet --dry-run $names)
    check "'$names': a dry run exits 0" test $? -eq 0
    check "'$names': a dry run reports the folder once" test "$(grep -c "dry run, nothing is written" "$work/stdout")" = 1
    check "'$names': a dry run ends with the first name" test "$(tail -n 1 "$work/stdout")" = "K: Finished (exit code 0)"
    check "'$names': a dry run names the same folder" test "$(grep -c ": the same folder as K; not processed again\$" "$work/stderr")" = "$later"
    # shellcheck disable=SC2086
    (cd "$work" && cli --quiet $names)
    check "'$names': exits 0" test $? -eq 0
    check "'$names': one line, for the first name" test "$(cat "$work/stdout")" = "K: Finished"
    check "'$names': each later name said on stderr" test "$(grep -c ": the same folder as K; not processed again\$" "$work/stderr")" = "$later"
    check "'$names': the note names both" grep -qxF "olvastra-cli: $(cut -d' ' -f2 <<<"$names"): the same folder as K; not processed again" "$work/stderr"
    check "'$names': enlarged once" diff -r -x .olvastra "$work/once-single" "$work/K"
    # shellcheck disable=SC2086
    (cd "$work" && cli --undo $names)
    check "'$names': undo exits 0" test $? -eq 0
    check "'$names': undo, one line" test "$(cat "$work/stdout")" = "K: Finished"
    check "'$names': undo gives back the original" diff -r "$work/once-original" "$work/K"
done

# A FIFO named like a frame is no frame: the run and the dry run fail in the
# preflight, naming it, and change nothing, where they waited for a writer
# forever (here until the timeout).
mkdir "$work/fifo" && make_frames "$work/fifo" 2 4 4 24 && mkfifo "$work/fifo/m.bmp"
fifo_state() { ls -l --time-style=full-iso "$work/fifo"; cat "$work/fifo"/frame* "$work/fifo/liste.txt" | md5sum; }
fifo_before=$(fifo_state)
for args in "--quiet" "--quiet --dry-run"; do
    # shellcheck disable=SC2086
    limit="timeout 120" cli $args "$work/fifo"
    check "a FIFO: $args exits 1" test $? -eq 1
    check "a FIFO: $args names it" grep -qF "m.bmp\". Not a regular file." "$work/stdout"
done
check "a FIFO: nothing changed" test "$fifo_before" = "$(fifo_state)"

# Only a folder without a list file: exit 3.
cli --quiet "$work/nolist"
check "no list file exits 3" test $? -eq 3

# Past a file size limit the write fails like a full disk: a message, not a
# killed process; nothing changed and nothing left behind.
if [[ $cli_program != *.exe ]]; then
    mkdir "$work/limited" && make_frames "$work/limited" 2 64 64 24
    limited_before=$(cat "$work/limited"/* | md5sum)
    (ulimit -f 20; cli --quiet "$work/limited")
    check "a file size limit exits 1" test $? -eq 1
    check "a file size limit is a write error" test "$(cat "$work/stdout")" = "$work/limited: Stream write error."
    check "a file size limit changes nothing" test "$limited_before" = "$(cat "$work/limited"/* | md5sum)"
    check "a file size limit leaves nothing behind" test "$(ls -A "$work/limited" | wc -l)" = 3
fi

# Undo: the last run's files back byte for byte, the store gone.
mkdir "$work/undo" && make_frames "$work/undo" 3 8 5 8
cp -r "$work/undo" "$work/undo-original"
cli --quiet "$work/undo" && cli --quiet --dx 4 "$work/undo"
cli --undo "$work/undo"
check "undo exits 0" test $? -eq 0
check "undo line" test "$(cat "$work/stdout")" = "$work/undo: Finished"
cli --quiet "$work/undo-original"  # the state after the first run, made anew
check "undo gives back the run before the last" diff -r -x .olvastra "$work/undo-original" "$work/undo"
check "undo removes the store" test ! -e "$work/undo/.olvastra"
undone=$(cat "$work/undo"/* | md5sum)
cli --undo "$work/undo"
check "nothing to undo exits 3" test $? -eq 3
check "nothing to undo line" test "$(cat "$work/stdout")" = "$work/undo: Nothing to undo"
check "nothing to undo changes nothing" test "$undone" = "$(cat "$work/undo"/* | md5sum)"

# An undo after a file changed is refused and changes nothing.
cli --quiet "$work/undo"
printf 'X' >>"$work/undo/frame00001.bmp"
changed=$(cat "$work/undo"/* "$work/undo/.olvastra"/* | md5sum)
cli --undo "$work/undo"
check "a refused undo exits 1" test $? -eq 1
check "a refused undo names the file" grep -q "frame00001.bmp" "$work/stdout"
check "a refused undo changes nothing" test "$changed" = "$(cat "$work/undo"/* "$work/undo/.olvastra"/* | md5sum)"

# --no-undo keeps no store and drops the one before.
cli --quiet --no-undo "$work/undo"
check "no-undo exits 0" test $? -eq 0
check "no-undo leaves no store" test "$(ls -A "$work/undo" | grep -c olvastra)" = 0

# What a run ended while it staged its files leaves: a pending folder with
# the program's own mark and staged files, but no record yet.
killed_pending() {  # folder
    mkdir "$1/.olvastra-pending" && printf 'olvastra pending folder\n' >"$1/.olvastra-pending/olvastra" &&
        printf 'half a frame' >"$1/.olvastra-pending/f000000.new"
}

# Without the mark the same folder is not the program's: refused, untouched.
mkdir "$work/planted" && make_frames "$work/planted" 2 4 4 24
mkdir "$work/planted/.olvastra-pending" && printf 'half a frame' >"$work/planted/.olvastra-pending/f000000.new"
planted=$(find "$work/planted" -type f -exec md5sum {} + | sort)
cli --quiet "$work/planted"
check "a pending folder without the mark is refused" test $? -eq 1
check "the refusal names it" grep -qF "\"$work/planted$sep.olvastra-pending\" is not a pending run of this program; move it out of the folder." "$work/stdout"
check "a refused folder is left as it is" test "$planted" = "$(find "$work/planted" -type f -exec md5sum {} + | sort)"

# A killed run is rolled back first, and said so.
mkdir "$work/killed" && make_frames "$work/killed" 2 4 4 24
killed_pending "$work/killed"
cli --quiet "$work/killed"
check "after a killed run the next run finishes" test "$(cat "$work/stdout")" = "$work/killed: Finished"
check "the rollback is said on stderr" grep -q "rolled back an interrupted run" "$work/stderr"
check "no pending folder is left" test ! -e "$work/killed/.olvastra-pending"
check "the frames are enlarged once" test "$(field32 "$work/killed/frame00000.bmp" 18)" = 24

# Natively "\" is a character of a name: the argument x\y is the folder of
# that name, not y in x.
if [[ $cli_program != *.exe ]]; then
    mkdir -p "$work/x/y" "$work/x\\y"
    make_frames "$work/x\\y" 1 4 4 24 && make_frames "$work/x/y" 1 4 4 24
    xy_state() { find "$work/x" -exec ls -ld --time-style=full-iso {} + | sort && find "$work/x" -type f -exec md5sum {} +; }
    xy_before=$(xy_state)
    cli --quiet --dx 2 "$work/x\\y"
    check "a folder named x\\y: exits 0" test $? -eq 0
    check "a folder named x\\y: its line" test "$(cat "$work/stdout")" = "$work/x\\y: Finished"
    check "a folder named x\\y is processed" test "$(field32 "$work/x\\y/frame00000.bmp" 18)" = 6
    check "the folder x/y is untouched by the run" test "$xy_before" = "$(xy_state)"
    cli --undo "$work/x\\y"
    check "a folder named x\\y: undo exits 0" test $? -eq 0
    check "a folder named x\\y: undone" test "$(field32 "$work/x\\y/frame00000.bmp" 18)" = 4
    check "the folder x/y is untouched by the undo" test "$xy_before" = "$(xy_state)"
fi

# A folder that another process holds (here flock(1), as a run in progress
# holds it natively): a run, undo or dry run exits 1 and leaves everything,
# the other run's pending folder too, as it is. Natively only: Windows
# programs lock through a file of their own, which flock(1) cannot hold.
if [[ $cli_program != *.exe ]]; then
    mkdir "$work/busy" && make_frames "$work/busy" 2 4 4 24
    killed_pending "$work/busy"
    busy_state() { find "$work/busy" -type f -exec md5sum {} + | sort; }
    busy_before=$(busy_state)
    for args in "--quiet" "--undo" "--dry-run"; do
        # shellcheck disable=SC2086
        flock "$work/busy" "$cli_program" $args "$work/busy" >"$work/stdout" 2>"$work/stderr"
        check "a busy folder: $args exits 1" test $? -eq 1
        check "a busy folder: $args says so" grep -qF "$work/busy: Another run or undo is working in \"$work/busy/\"; nothing was changed." "$work/stdout"
    done
    check "a busy folder is left as it is" test "$busy_before" = "$(busy_state)"
    cli --quiet "$work/busy"
    check "once free, the run rolls back the pending folder and finishes" test "$(cat "$work/stdout")" = "$work/busy: Finished"
fi

# A name outside code page 1252 in the arguments and in the lines: in
# UTF-8, whatever the code page. (No such folder: what is read of it plays
# no part.) On Windows a pipe or file gets each line's UTF-8 bytes ended by
# CR LF, as the lines always ended there.
name='Кадры 田中'
no_list="No Liste.txt File Found. Aborting. Please enter the correct Folder"
cli --quiet "$work/$name"
check "a missing folder named outside the code page exits 3" test $? -eq 3
check "its line names it" test "$(cat "$work/stdout")" = "$work/$name: $no_list"
cli --dx "$name" "$work/untouched"
check "an option's value outside the code page exits 2" test $? -eq 2
check "standard error names the value" test "$(cat "$work/stderr")" = "olvastra-cli: --dx: '$name' is not a valid integer value"
if [[ $cli_program == *.exe ]]; then
    wine "$cli_program" --quiet "$work/$name" >"$work/raw.out" 2>"$work/raw.err"
    printf '%s: %s\r\n' "$work/$name" "$no_list" >"$work/raw.expected"
    check "a file gets the line's UTF-8 bytes and CR LF" cmp "$work/raw.expected" "$work/raw.out"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
