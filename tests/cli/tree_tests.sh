#!/usr/bin/env bash
# A whole game's animations at once: olvastra-cli --recursive over a tree of
# nested animation folders, folders without a list file, a link back to a
# parent and a folder with a bad frame; its lines, exit codes and every
# folder byte for byte; then one folder run alone and the tree's undo.
# Windows builds (.exe) run under Wine.
#   tree_tests.sh CLI MAKE_FRAMES
set -u
cli_program=$1
frames_program=$2
work=$(mktemp -d /tmp/olvastra-tree.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/script_support.sh"

# A folder's own files (its store and sub-folders aside): links by where
# they lead, files by their bytes.
state() {
    (cd "$1" && find . -maxdepth 1 -type l -printf '%p -> %l\n' | sort &&
        find . -maxdepth 1 -type f -print0 | sort -z | xargs -0 -r md5sum)
}
p() { local path=$1; echo "${path//\//$sep}"; }  # a path below the top, as the command prints it

top=$work/game
mkdir -p "$top/hero/walk/nested" "$top/hero/run" "$top/enemy/idle" "$top/enemy/broken" "$top/props"
for folder in hero/walk hero/walk/nested hero/run enemy/idle enemy/broken; do
    make_frames "$top/$folder" 3 4 4 24
done
make_frames "$top/props" 1 4 4 24 && rm "$top/props/liste.txt"  # frames, but no list file
printf 'not a picture, only named like one' >"$top/enemy/broken/frame00001.bmp"
ln -s .. "$top/hero/loop"  # a link back to a parent
good=(enemy/idle hero/run hero/walk hero/walk/nested)
cp -a "$top" "$work/original"
# Each good folder enlarged alone: what the tree run must give it.
for folder in "${good[@]}" enemy/broken; do
    mkdir -p "$work/alone/$folder" && cp "$top/$folder"/* "$work/alone/$folder/"
    cli --quiet "$work/alone/$folder"
done

cli -r "$top"
check "a tree with a failed folder exits 1" test $? -eq 1
cat >"$work/expected.txt" <<EXPECTED
$top$sep$(p enemy/broken): Bitmap image is not valid.
$top$sep$(p enemy/idle): Finished
$top$sep$(p hero/run): Finished
$top$sep$(p hero/walk): Finished
$top$sep$(p hero/walk/nested): Finished
EXPECTED
check "one line per folder with a list file, in sorted path order" diff "$work/expected.txt" "$work/stdout"
for folder in "${good[@]}"; do
    check "$folder: enlarged once, as alone" test "$(state "$top/$folder")" = "$(state "$work/alone/$folder")"
    check "$folder: has its own undo store" test -d "$top/$folder/.olvastra"
done
check "the failed folder is unchanged" test "$(state "$top/enemy/broken")" = "$(state "$work/original/enemy/broken")"
check "the failed folder has no store" test ! -e "$top/enemy/broken/.olvastra"
check "a folder without a list file is passed over" \
    test "$(state "$top/props")" = "$(state "$work/original/props")" -a ! -e "$top/props/.olvastra"
check "stderr names the failed frame" grep -qF "frame00001.bmp: Bitmap image is not valid" "$work/stderr"
check "stderr ends with the totals" \
    test "$(tail -n 1 "$work/stderr")" = "olvastra-cli: 5 folders: 4 finished, 1 failed; 12 frames done"
check "stderr shows how far through the tree it is" grep -qE "^[0-9]+/5 folders, [0-9]+ frames: " "$work/stderr"

# The same lines whatever --jobs.
for jobs in 1 4; do
    rm -rf "$work/again" && cp -a "$work/original" "$work/again"
    cli --quiet --jobs $jobs -r "$work/again"
    sed "s|$top|$work/again|" "$work/expected.txt" >"$work/expected-again.txt"
    check "--jobs $jobs: the same lines in the same order" diff "$work/expected-again.txt" "$work/stdout"
done

# One folder of the tree run alone since; the tree's undo puts back every
# other folder and leaves that one as it is, saying so.
cli --quiet "$top/hero/run"
twice=$(state "$top/hero/run")
rm -rf "$top/enemy/broken" && cp -a "$work/original/enemy/broken" "$top/enemy/broken"
cli --undo -r "$top"
check "the tree's undo exits 0" test $? -eq 0
for folder in enemy/idle hero/walk hero/walk/nested; do
    check "$folder: back as it was" test "$(state "$top/$folder")" = "$(state "$work/original/$folder")"
    check "$folder: its store is gone" test ! -e "$top/$folder/.olvastra"
done
check "the folder run alone since is left as it is" test "$(state "$top/hero/run")" = "$twice"
check "it says so" grep -qF "$top$sep$(p hero/run): left as it is: its last run was another command's" "$work/stderr"
check "the undo's lines name the folders it put back" test "$(wc -l <"$work/stdout")" -eq 3
cli --undo -r "$top/enemy"
check "nothing of a tree command left to undo exits 3" test $? -eq 3

# A dry run over the tree: per folder, then the totals; nothing written.
before=$(cd "$work/original" && find . | sort)
cli --dry-run -r "$work/original"
check "a dry run over a tree exits 1 for the bad folder" test $? -eq 1
check "a dry run reports per folder" test "$(grep -c ': dry run, nothing is written$' "$work/stdout")" -eq 5
check "a dry run ends with the totals" \
    test "$(tail -n 1 "$work/stdout")" = "5 folders: 4 would finish, 1 would fail; 12 frames"
check "a dry run writes nothing" test "$before" = "$(cd "$work/original" && find . | sort)"

# A frame that is a link into another animation folder of the same command
# makes its own folder fail, unchanged; the other is enlarged once.
mkdir -p "$work/linked/outer/inner"
make_frames "$work/linked/outer" 2 4 4 24 && make_frames "$work/linked/outer/inner" 2 6 6 24
ln -sf inner/frame00000.bmp "$work/linked/outer/frame00001.bmp"
outer=$(state "$work/linked/outer")
cli --quiet -r "$work/linked"
check "a link into another folder of the command exits 1" test $? -eq 1
check "the folder with the link fails, naming it" grep -qF \
    "outer${sep}frame00001.bmp\" is a link to a frame of another folder of this command" "$work/stdout"
check "the folder with the link is unchanged" test "$outer" = "$(state "$work/linked/outer")"
check "the other folder is enlarged once" test "$(field32 "$work/linked/outer/inner/frame00000.bmp" 18)" = 26

# A folder whose run was killed, its list file removed since: visited all
# the same, so that the interrupted run is rolled back; no line of its own.
mkdir -p "$work/killed/a" "$work/killed/b"
make_frames "$work/killed/a" 2 4 4 24 && make_frames "$work/killed/b" 2 4 4 24
mkdir "$work/killed/b/.olvastra-pending"
printf 'olvastra pending folder\n' >"$work/killed/b/.olvastra-pending/olvastra"
printf 'half a frame' >"$work/killed/b/.olvastra-pending/f000000.new"
rm "$work/killed/b/liste.txt"
cli -r "$work/killed"
check "a tree with a killed run exits 0" test $? -eq 0
check "the killed run is rolled back" test ! -e "$work/killed/b/.olvastra-pending"
check "and said so" grep -qF "$work/killed$sep""b: rolled back an interrupted run" "$work/stderr"
check "the folder without a list file gets no line" test "$(cat "$work/stdout")" = "$work/killed$sep""a: Finished"

# A tree with no folder to work in.
mkdir -p "$work/none/a/b" && make_frames "$work/none/a" 1 4 4 24 && rm "$work/none/a/liste.txt"
cli -r "$work/none"
check "no folder with a list file below exits 3" test $? -eq 3
check "it says so" grep -qF "no folder with a list file at or below it" "$work/stderr"

# A folder the command may not list (natively, as a user of its own): said
# on stderr, and counted as failed; the others go on.
if [[ $cli_program != *.exe && $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
    mkdir -p "$work/locked/open" "$work/locked/shut/inner"
    make_frames "$work/locked/open" 1 4 4 24 && make_frames "$work/locked/shut/inner" 1 4 4 24
    chown -R 4301:4301 "$work/locked" && chmod 0755 "$work" && chmod 0000 "$work/locked/shut"
    setpriv --reuid=4301 --regid=4301 --clear-groups -- "$cli_program" -r "$work/locked" >"$work/stdout" 2>"$work/stderr"
    check "a folder that cannot be listed exits 1" test $? -eq 1
    check "it is said on stderr" grep -qF "olvastra-cli: $work/locked/shut: cannot be read (Permission denied)" \
        "$work/stderr"
    check "the others go on" test "$(cat "$work/stdout")" = "$work/locked/open: Finished"
    chmod 0755 "$work/locked/shut"
else
    echo "tree_tests: the folder a user may not list needs root and setpriv; not run here"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
