#!/usr/bin/env bash
# olvastra-cli in a folder named outside code page 1252 (Cyrillic and CJK)
# with a frame named so too: the run, its lines and its undo, as with any
# other folder. Windows builds (.exe) run under Wine, in the session of
# scripts/wine-session.sh.
#   names_tests.sh CLI MAKE_FRAMES
set -u
cli_program=$1
frames_program=$2
work=$(mktemp -d /tmp/olvastra-names.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/script_support.sh"

# Made under a plain name, then named as a user of another script names it.
name='Кадры 田中'
folder=$work/$name
mkdir "$work/made" && make_frames "$work/made" 3 10 6 24
mv "$work/made/frame00001.bmp" "$work/made/кадр_ü.bmp"
mv "$work/made" "$folder"
cp -r "$folder" "$work/original"

cli --dx 20 --dy 10 --depth 24 "$folder"
check "a run in the folder exits 0" test $? -eq 0
check "its line names the folder" test "$(cat "$work/stdout")" = "$folder: Finished"
check "the progress names the folder" grep -qxF "3/3 $folder" "$work/stderr"
for frame in frame00000.bmp кадр_ü.bmp frame00002.bmp; do
    check "$frame enlarged to 30 x 16" test "$(field32 "$folder/$frame" 18) $(field32 "$folder/$frame" 22)" = "30 16"
done
check "centerx raised by 10" grep -q "^centerx:15"$'\r'"\$" "$folder/liste.txt"

cli --undo "$folder"
check "its undo exits 0" test $? -eq 0
check "the undo's line names the folder" test "$(cat "$work/stdout")" = "$folder: Finished"
check "the undo gives back every file" diff -r -x .olvastra "$work/original" "$folder"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
