#!/usr/bin/env bash
# Runs olvastra-cli on volumes without hard links, where a run keeps the old
# content by renames and an undo by copies: FAT through fusefat and exFAT
# through exfat-fuse, image files in a temporary folder, FUSE file systems
# (no kernel file system driver). Each volume gets a run, and every step of
# a run ended by the crash test child is rolled back or completed. exFAT
# also gets undo, a second run and undo, and every step of an undo ended.
# FAT gets runs without undo only: fusefat loses the files of a folder it
# renames, and the store is the pending folder renamed.
# Needs root and /dev/fuse; exFAT needs a loop device too. Windows builds
# (.exe) run under Wine, in the session of scripts/wine-session.sh.
#   fat_tests.sh CLI MAKE_FRAMES CRASH_CHILD
# Exit code 77 (CTest's skip) when no volume can be mounted here.
set -u
cli_program=$1
frames_program=$2
crash_program=$3
work=$(mktemp -d /tmp/olvastra-fat.XXXXXX)
mounts=()
loops=()
cleanup() {
    local mnt loop
    for mnt in "${mounts[@]}"; do fusermount -u "$mnt" 2>/dev/null || umount "$mnt" 2>/dev/null || umount -l "$mnt"; done
    for loop in "${loops[@]}"; do losetup -d "$loop"; done
    rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" INT TERM HUP  # through cleanup: no mount or loop device left behind
source "$(dirname "$0")/../cli/script_support.sh"
# child run|undo|recover FOLDER KEEP CRASH_AT: the crash test child, always
# with --dx 20 --dy 10 on one thread.
child() { run "$crash_program" "$work/child.out" "$work/child.err" "$1" "$2" 20 10 1 "$3" "$4"; }

# The names and bytes of a folder's files, its store and pending folder aside.
visible() { (cd "$1" && md5sum -- *); }
# How many of a folder's entries a glob finds (none starting with ".").
count() {
    local entry n=0
    for entry in "$1"/$2; do [ -e "$entry" ] && n=$((n + 1)); done
    echo $n
}

if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ]; then
    echo "SKIP: mounting FAT and exFAT images through FUSE needs root and /dev/fuse"
    exit 77
fi

# mount_fat / mount_exfat DIR: an image in DIR mounted read-write on DIR/mnt.
mount_fat() {
    mkdir -p "$1/mnt" && truncate -s 8M "$1/image" && mkfs.vfat "$1/image" >/dev/null 2>&1 &&
        fusefat -o rw+ "$1/image" "$1/mnt" >"$1/mount.log" 2>&1 && mounts+=("$1/mnt")
}
mount_exfat() {
    local loop
    mkdir -p "$1/mnt" && truncate -s 8M "$1/image" && mkfs.exfat "$1/image" >/dev/null 2>&1 &&
        loop=$(losetup -f --show "$1/image" 2>"$1/mount.log") && loops+=("$loop") &&
        mount.exfat-fuse "$loop" "$1/mnt" >>"$1/mount.log" 2>&1 && mounts+=("$1/mnt")
}

# The volume really has no hard links: the point of running here at all.
no_hard_links() {
    echo x >"$1/probe" && ! ln "$1/probe" "$1/probe-link" 2>/dev/null && rm "$1/probe"
}

# A run: frames enlarged, centerx raised, "Finished", no pending folder left.
check_run() {  # check_run VOLUME FOLDER [--no-undo]
    local volume=$1 folder=$2
    shift 2
    cli --dx 21 --dy 4 --depth 24 "$@" "$folder"
    check "$volume: a run exits 0" test $? -eq 0
    check "$volume: a run's line" test "$(cat "$work/stdout")" = "$folder: Finished"
    check "$volume: frame width 10+21" test "$(field32 "$folder/frame00000.bmp" 18)" = 31
    check "$volume: frame height 6+4" test "$(field32 "$folder/frame00002.bmp" 22)" = 10
    check "$volume: frame depth 24" test "$(field16 "$folder/frame00001.bmp" 28)" = 24
    check "$volume: centerx raised by 10" grep -q "^centerx:15"$'\r'"\$" "$folder/liste.txt"
    check "$volume: no pending folder is left" test ! -e "$folder/.olvastra-pending"
}

# The child ended at every step of a run or undo in turn, until one gets
# through: after each, recovery leaves the folder as before or as after,
# byte for byte. Both must happen, and so must the moment in which a file's
# old content has moved aside and its new one is not in yet. The first time
# that moment is met, the command itself goes next (NEXT... its arguments,
# the same run or an undo, with the folder named relatively): it rolls back
# first and then does its own.
check_every_step() {  # check_every_step VOLUME MODE KEEP BEFORE AFTER FOLDER NEXT...
    local volume=$1 mode=$2 keep=$3 before=$4 after=$5 folder=$6
    shift 6
    local k code state rolled_back=0 completed=0 gap=0 wrong=0 a=a
    [ "$mode" = undo ] && a=an
    for ((k = 1; k < 400; ++k)); do
        rm -rf "$folder" && cp -r "$before" "$folder"
        child "$mode" "$folder" "$keep" "$k"
        code=$?
        [ $code -eq 0 ] && break
        if [ $code -ne 86 ]; then
            echo "$volume: $mode: step $k: the child exited $code: $(cat "$work/child.err")"
            wrong=1 && break
        fi
        if [ "$(count "$folder" '*')" -lt "$(count "$before" '*')" ] && [ $((gap++)) -eq 0 ]; then
            # Named relatively, the folder's missing frame is still a frame of
            # the folder, not a link out of it.
            (cd "${folder%/*}" && cli "$@" "./${folder##*/}")
            check "$volume: the $mode after one ended at step $k exits 0" test $? -eq 0
            check "$volume: the $mode after one ended at step $k rolls it back" \
                grep -q "rolled back an interrupted run" "$work/stderr"
            check "$volume: the $mode after one ended at step $k gives one $mode" \
                test "$(visible "$folder")" = "$(visible "$after")"
            check "$volume: the $mode after one ended at step $k leaves no pending folder" \
                test ! -e "$folder/.olvastra-pending"
            continue
        fi
        if ! child recover "$folder" "$keep" 0; then
            echo "$volume: $mode: step $k: recovery failed: $(cat "$work/child.err")"
            wrong=1 && break
        fi
        state=$(visible "$folder")
        if [ -e "$folder/.olvastra-pending" ]; then
            echo "$volume: $mode: step $k: recovery left the pending folder"
            wrong=1 && break
        elif [ "$state" = "$(visible "$before")" ]; then
            rolled_back=$((rolled_back + 1))
        elif [ "$state" = "$(visible "$after")" ]; then
            completed=$((completed + 1))
        else
            echo "$volume: $mode: step $k: after recovery the folder is neither as before nor as after"
            wrong=1 && break
        fi
    done
    check "$volume: $a $mode ended at any step is recovered" test $wrong -eq 0
    check "$volume: $a $mode got through after $k steps" test $code -eq 0
    check "$volume: $a $mode ended early is rolled back" test $rolled_back -gt 5
    check "$volume: $a $mode ended after its mark counts" test $completed -gt 0
    check "$volume: $a $mode was ended between its renames" test $gap -gt 0
}

volumes=0
for volume in fat exfat; do
    mkdir "$work/$volume"
    if ! mount_$volume "$work/$volume"; then
        echo "SKIP: $volume: the image could not be mounted here: $(cat "$work/$volume/mount.log" 2>/dev/null)"
        continue
    fi
    volumes=$((volumes + 1))
    mnt=$work/$volume/mnt
    check "$volume: the volume has no hard links" no_hard_links "$mnt"

    mkdir "$mnt/f" && make_frames "$mnt/f" 3 10 6 24
    cp -r "$mnt/f" "$work/$volume/original"
    if [ $volume = fat ]; then
        check_run $volume "$mnt/f" --no-undo
        check "fat: a run without undo leaves no store" test ! -e "$mnt/f/.olvastra"
    else
        # The store keeps every replaced file; undo puts each back.
        check_run $volume "$mnt/f"
        check "exfat: the store holds the four replaced files" test "$(count "$mnt/f/.olvastra" '*.old')" = 4
        cli --undo "$mnt/f"
        check "exfat: undo exits 0" test $? -eq 0
        check "exfat: undo line" test "$(cat "$work/stdout")" = "$mnt/f: Finished"
        check "exfat: undo gives back every file byte for byte" diff -r "$work/$volume/original" "$mnt/f"
        # Two runs, then undo: the files as after the first.
        cli --quiet --dx 3 --dy 2 "$mnt/f"
        check "exfat: a run after the undo exits 0" test $? -eq 0
        rm -rf "$work/exfat/first" && cp -r "$mnt/f" "$work/exfat/first" && rm -rf "$work/exfat/first/.olvastra"
        cli --quiet --dx 5 --dy 1 "$mnt/f"
        check "exfat: a second run exits 0" test $? -eq 0
        check "exfat: the second run enlarged again" test "$(field32 "$mnt/f/frame00000.bmp" 18)" = 18
        cli --undo "$mnt/f"
        check "exfat: the second undo exits 0" test $? -eq 0
        check "exfat: the second undo gives back the first run's files" diff -r "$work/exfat/first" "$mnt/f"
        cli --undo "$mnt/f"
        check "exfat: then nothing to undo" test $? -eq 3
    fi

    # Every step of a run; on exFAT of an undo too, from the store the run
    # left. The states before and after are made by the child itself.
    keep=1 && [ $volume = fat ] && keep=0
    mkdir "$mnt/small" && make_frames "$mnt/small" 2 4 3 24
    cp -r "$mnt/small" "$work/$volume/run-before"
    child run "$mnt/small" $keep 0
    check "$volume: the child's run exits 0" test $? -eq 0
    cp -r "$mnt/small" "$work/$volume/run-after"
    # shellcheck disable=SC2046
    check_every_step $volume run $keep "$work/$volume/run-before" "$work/$volume/run-after" "$mnt/work" \
        --quiet --dx 20 --dy 10 --depth 32 --jobs 1 $([ $keep -eq 1 ] || echo --no-undo)
    if [ $volume = exfat ]; then
        child undo "$mnt/small" 1 0
        check "exfat: the child's undo exits 0" test $? -eq 0
        check "exfat: the child's undo gives back the frames" \
            test "$(visible "$mnt/small")" = "$(visible "$work/exfat/run-before")"
        check_every_step exfat undo 1 "$work/exfat/run-after" "$work/exfat/run-before" "$mnt/work" --quiet --undo
    fi
done

if [ $volumes -eq 0 ]; then
    echo "SKIP: neither a FAT nor an exFAT image could be mounted here"
    exit 77
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
