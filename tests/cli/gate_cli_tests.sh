#!/usr/bin/env bash
# Folders someone else prepared, through the command as a script runs it:
# links that lead out of the folder or stay inside it (made on the Linux
# side, which Wine resolves as Windows would a link), a store that cannot be
# listed, a folder shared by a group, a store that cannot be tidied. Every
# refusal leaves the whole temporary tree byte for byte as it was.
# Windows builds (.exe) run under Wine; the cases that need users run
# natively, as root, through setpriv.
#   gate_cli_tests.sh CLI MAKE_FRAMES
set -u
cli_program=$1
frames_program=$2
work=$(mktemp -d /tmp/olvastra-gate.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/script_support.sh"

# Every entry of the tree: its kind, where a link leads, its rights and its
# bytes.
tree_state() {
    (cd "$1" && find . -printf '%p %y %l %m %U %G\n' | sort && find . -type f -print0 | sort -z | xargs -0 -r md5sum)
}
# The folders of the cases live in $top; what the command prints, beside it.
top=$work/t
mkdir "$top"
refused() {  # refused NAME FOLDER TEXT: the run and the dry run exit 1 naming TEXT, the tree unchanged
    local name=$1 folder=$2 text=$3 before
    before=$(tree_state "$top")
    for args in "" "--dry-run"; do
        # shellcheck disable=SC2086
        cli --quiet $args "$folder"
        check "$name: ${args:-run} exits 1" test $? -eq 1
        check "$name: ${args:-run} says why" grep -qF "$text" "$work/stdout"
    done
    check "$name: nothing in the tree changed" test "$before" = "$(tree_state "$top")"
}

# A pack whose list file is a link to a file beside it, out of the folder:
# a run would have rewritten that file.
mkdir -p "$top/home" && printf 'alias ll="ls -l"\n' >"$top/home/.bashrc"
mkdir "$top/home/pack" && make_frames "$top/home/pack" 2 4 4 24
rm "$top/home/pack/liste.txt" && ln -s ../.bashrc "$top/home/pack/liste.txt"
refused "a list file linked out of the folder" "$top/home/pack" \
    "liste.txt\" is a link to a file outside the folder; nothing was changed."

# A frame linked to a picture out of the folder.
mkdir "$top/out" && make_frames "$top/out" 2 4 4 24
make_frames "$top/home" 1 6 6 24 && rm "$top/home/liste.txt"
ln -sf ../home/frame00000.bmp "$top/out/frame00001.bmp"
refused "a frame linked out of the folder" "$top/out" \
    "frame00001.bmp\" is a link to a file outside the folder; nothing was changed."

# After a run, a file replaced by a link out: undo refuses to write there.
mkdir "$top/after" && make_frames "$top/after" 2 4 4 24
cli --quiet "$top/after"
check "a run before the link exits 0" test $? -eq 0
rm "$top/after/frame00000.bmp" && ln -s ../home/frame00000.bmp "$top/after/frame00000.bmp"
before=$(tree_state "$top")
cli --quiet --undo "$top/after"
check "an undo through a link out exits 1" test $? -eq 1
check "an undo through a link out says why" grep -qF \
    "Cannot undo: \"$top/after${sep}frame00000.bmp\" is a link to a file outside the folder; nothing was changed." \
    "$work/stdout"
check "an undo through a link out changes nothing" test "$before" = "$(tree_state "$top")"

# A frame linked to a picture in a sub-folder: the picture is enlarged, the
# link stays a link, and undo gives back every byte.
mkdir -p "$top/inside/sub" && make_frames "$top/inside" 2 4 4 24
make_frames "$top/inside/sub" 1 6 6 24 && rm "$top/inside/sub/liste.txt"
ln -sf sub/frame00000.bmp "$top/inside/frame00001.bmp"
inside_before=$(tree_state "$top/inside")
cli --quiet "$top/inside"
check "a link inside the folder: the run exits 0" test $? -eq 0
check "a link inside the folder stays a link" test -L "$top/inside/frame00001.bmp"
check "the picture it leads to is enlarged" test "$(field32 "$top/inside/sub/frame00000.bmp" 18)" = 26
cli --quiet --undo "$top/inside"
check "a link inside the folder: the undo exits 0" test $? -eq 0
check "the undo gives back every byte, the link included" test "$inside_before" = "$(tree_state "$top/inside")"

# What needs users of its own: natively, as root.
if [[ $cli_program == *.exe || $(id -u) -ne 0 ]] || ! command -v setpriv >/dev/null; then
    echo "gate_cli_tests: the cases with users of their own need root and setpriv; not run here"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit
fi
as() {  # as UID GID[,GROUPS] COMMAND...: the command as that user, umask 022
    local uid=$1 gids=$2
    shift 2
    setpriv --reuid="$uid" --regid="${gids%%,*}" --groups="$gids" -- bash -c 'umask 022; "$@"' _ "$@"
}
chmod 0755 "$work" "$top"

# A store that its user cannot list (another user left it so) is not known
# to be the program's: refused, never emptied unseen.
mkdir "$top/unlisted" && make_frames "$top/unlisted" 2 4 4 24 && chown -R 4001:4001 "$top/unlisted"
as 4001 4001 "$cli_program" --quiet "$top/unlisted" >"$work/stdout"
check "the user's first run exits 0" test $? -eq 0
chmod 0300 "$top/unlisted/.olvastra"
before=$(tree_state "$top")
for args in "" "--dry-run" "--undo"; do
    # shellcheck disable=SC2086
    as 4001 4001 "$cli_program" --quiet $args "$top/unlisted" >"$work/stdout" 2>"$work/stderr"
    check "an unlistable store: ${args:-run} exits 1" test $? -eq 1
    check "an unlistable store: ${args:-run} says why" grep -qF \
        "\"$top/unlisted/.olvastra\" cannot be read (Permission denied), so it is not known to be the program's; nothing was changed." \
        "$work/stdout"
done
check "an unlistable store: nothing changed" test "$before" = "$(tree_state "$top")"

# A folder shared by a group (setgid, group-writable): a member's run
# leaves a store that the folder's owner may remove, and the other way.
mkdir "$top/shared" && make_frames "$top/shared" 2 4 4 24
chown -R 4101:4100 "$top/shared" && chmod 2775 "$top/shared" && chmod 664 "$top/shared"/*
as 4102 4100 "$cli_program" --quiet "$top/shared" >"$work/stdout"
check "a member's run in a shared folder exits 0" test $? -eq 0
check "the store takes the folder's group and its right to write" \
    test "$(stat -c '%g %a' "$top/shared/.olvastra")" = "4100 2775"
as 4101 4100,4100 "$cli_program" --quiet "$top/shared" >"$work/stdout"
check "the owner's run after the member's exits 0" test $? -eq 0
as 4102 4100 "$cli_program" --quiet --undo "$top/shared" >"$work/stdout"
check "the member undoes the owner's run" test $? -eq 0

# A store whose files its user may not remove (a sticky store, another
# user's files in it): the run is done and says "Finished", warns what is
# left, and exits 4; the next run or undo by one who may tidies it.
mkdir "$top/sticky" && make_frames "$top/sticky" 2 4 4 24
chown -R 4201:4201 "$top/sticky" && chmod 0777 "$top/sticky" && chmod 666 "$top/sticky"/*
as 4201 4201 "$cli_program" --quiet --dx 2 "$top/sticky" >"$work/stdout"
check "the first user's run exits 0" test $? -eq 0
chmod 1777 "$top/sticky/.olvastra"
as 4202 4202 "$cli_program" --quiet --dx 2 "$top/sticky" >"$work/stdout" 2>"$work/stderr"
check "a store that cannot be tidied exits 4" test $? -eq 4
check "it says Finished" test "$(cat "$work/stdout")" = "$top/sticky: Finished"
check "it warns what is left" grep -qF "olvastra-cli: $top/sticky: warning: " "$work/stderr"
check "the frames hold the second run" test "$(field32 "$top/sticky/frame00000.bmp" 18)" = 8
cli --undo "$top/sticky"
check "an undo by one who may tidies and undoes the second run" test $? -eq 0
check "it says it found the finished run" grep -qF "an interrupted run had finished" "$work/stderr"
check "the frames hold the first run again" test "$(field32 "$top/sticky/frame00000.bmp" 18)" = 6

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
