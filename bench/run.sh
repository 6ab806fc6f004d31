#!/usr/bin/env bash
# Times a batch run of olvastra-cli against the tools a user would pick
# instead, in one run, alternating: ImageMagick doing the same job per frame,
# and cp -r of the same folder (the I/O floor). Every timed run starts from a
# fresh copy of the data set. Prints medians and the ratios, the time of the
# run on one thread (--jobs 1, as the window runs) and the peak memory.
# A second table times ours, the floor (cp -r of the folder as a run leaves
# it), cp -r of the input and ImageMagick until their files are on the disk
# (the command, then sync): a run starts writing its frames out before it
# ends, which the copy leaves to the system for later. Those runs are apart
# from the first table's: a folder written out and then removed keeps the
# disk busy afterwards (discard), which would slow the runs after it.
# The last row is one large frame: there cp copies the enlarged file (what
# the run writes) and ImageMagick is left out.
# A third table times a whole game at once: --recursive over 300 folders
# of 40 frames against one folder of the same 12,000 frames, and
# ImageMagick's mogrify over the tree through find | xargs; and the peak
# memory of the tree's run against one of its folders.
#   bash bench/run.sh [REPEATS]        (default 5)
#   TMPDIR=/dev/shm bash bench/run.sh  (in memory: the CPU side alone)
#   OLV_BENCH=tree bash bench/run.sh   (the tree's table alone)
set -euo pipefail
cd "$(dirname "$0")/.."
repeats=${1:-5}

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target olvastra-cli make_frames same_pixels >/dev/null
bin=build/native
cli=$bin/src/cli/olvastra-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/olvastra-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
dx=21
dy=11

now() { date +%s.%N; }
median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

# Times one command on a fresh copy of the data set; prints seconds. With
# to_disk set: after the disk has settled, and until what the command wrote
# is on the disk.
timed() {  # [to_disk=1] timed MASTER COMMAND... (the command's folder is $run)
    local master=$1; shift
    rm -rf "$work/run" "$work/copy"
    cp -r "$master" "$work/run"
    sync
    if [ -n "${to_disk:-}" ]; then sleep 2; fi
    # Frames just written have times too close to a run's start to tell an
    # edit by, and a run reads those again before it replaces them; frames
    # a user enlarges were written before, so the copy settles first.
    sleep 0.1
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1
    if [ -n "${to_disk:-}" ]; then sync; fi
    end=$(now)
    echo "$end - $start" | bc -l
}

ours() { "$cli" --quiet --dx $dx --dy $dy --depth 32 "$work/run"; }
ours1() { "$cli" --quiet --jobs 1 --dx $dx --dy $dy --depth 32 "$work/run"; }
magick() {  # mogrify over every frame: same canvas, fill and placement, 32-bit BI_RGB
    (cd "$work/run" && mogrify -set background '%[pixel:p{0,0}]' -extent "${W}x${H}-$((dx / 2))-$dy" \
        -define bmp3:alpha=true -type TrueColorAlpha BMP3:*.bmp)
}
copy() {  # the folder; for one large frame, the enlarged file
    if [ -n "${large:-}" ]; then cp "$work/enlarged"/*.bmp "$work/copy"; else cp -r "$work/run" "$work/copy"; fi
}
floor() { cp -r "$work/enlarged" "$work/copy"; }  # the bytes a run writes, copied: the floor on the disk

echo "in $(df --output=source,fstype "$work" | tail -1) ($(findmnt -no OPTIONS -T "$work" 2>/dev/null | head -1))"
if [ "${OLV_BENCH:-all}" != tree ]; then
printf '%-26s %10s %10s %10s %12s %10s %10s %9s\n' "data set" "ours s" "IM s" "cp s" "IM/ours" "ours/cp" "jobs 1 s" "peak MB"
ondisk=()
for set in "1000 256 256 24" "200 1024 768 24" "1000 256 256 8" "1 8000 8000 24"; do
    read -r count w h bits <<<"$set"
    large=$([ "$count" -eq 1 ] && echo 1 || true)
    W=$((w + dx)); H=$((h + dy))
    master="$work/master-$count-$w-$h-$bits"
    mkdir -p "$master"
    $bin/bench/make_frames "$master" "$count" "$w" "$h" "$bits"

    # The folder as a run leaves it, its undo store aside: what the floor copies.
    rm -rf "$work/run" "$work/enlarged"
    cp -r "$master" "$work/run"; ours >/dev/null; rm -rf "$work/run/.olvastra"; mv "$work/run" "$work/enlarged"
    if [ -z "$large" ]; then
        # Both tools must do the same work: compare every frame once.
        rm -rf "$work/a" "$work/b" "$work/run"
        cp -r "$master" "$work/run"; ours >/dev/null; mv "$work/run" "$work/a"
        cp -r "$master" "$work/run"; magick; mv "$work/run" "$work/b"
        for f in "$work/a"/*.bmp; do
            $bin/bench/same_pixels "$f" "$work/b/$(basename "$f")" || { echo "outputs differ: $f" >&2; exit 1; }
        done
        rm -rf "$work/a" "$work/b"
    fi

    : >"$work/t-ours"; : >"$work/t-im"; : >"$work/t-cp"; : >"$work/t-ours1"
    for _ in $(seq "$repeats"); do
        timed "$master" ours >>"$work/t-ours"
        [ -n "$large" ] || timed "$master" magick >>"$work/t-im"
        timed "$master" copy >>"$work/t-cp"
        timed "$master" ours1 >>"$work/t-ours1"
    done
    : >"$work/d-ours"; : >"$work/d-cp"; : >"$work/d-floor"; : >"$work/d-im"
    for _ in $(seq "$repeats"); do
        to_disk=1 timed "$master" ours >>"$work/d-ours"
        to_disk=1 timed "$master" floor >>"$work/d-floor"
        large= to_disk=1 timed "$master" copy >>"$work/d-cp"
        [ -n "$large" ] || to_disk=1 timed "$master" magick >>"$work/d-im"
    done
    od=$(median <"$work/d-ours"); cpd=$(median <"$work/d-cp"); fl=$(median <"$work/d-floor")
    if [ -n "$large" ]; then
        ondisk+=("$(printf '%-26s %10.3f %10.3f %10.3f %10s %10.2f %10s' "$count x ${w}x$h ${bits}-bit" "$od" "$fl" "$cpd" - \
            "$(echo "$od / $fl" | bc -l)" -)")
    else
        imd=$(median <"$work/d-im")
        ondisk+=("$(printf '%-26s %10.3f %10.3f %10.3f %10.3f %10.2f %10.1f' "$count x ${w}x$h ${bits}-bit" "$od" "$fl" \
            "$cpd" "$imd" "$(echo "$od / $fl" | bc -l)" "$(echo "$imd / $od" | bc -l)")")
    fi
    o=$(median <"$work/t-ours"); m=$( [ -n "$large" ] || median <"$work/t-im"); c=$(median <"$work/t-cp"); o1=$(median <"$work/t-ours1")
    # Peak resident memory of one run, in MB.
    rm -rf "$work/run"; cp -r "$master" "$work/run"
    kb=$( { /usr/bin/time -f '%M' "$cli" --quiet --dx $dx --dy $dy --depth 32 "$work/run" >/dev/null; } 2>&1 | tail -1)
    if [ -n "$large" ]; then
        printf '%-26s %10.3f %10s %10.3f %12s %10.2f %10.3f %9.1f\n' "$count x ${w}x$h ${bits}-bit" "$o" - "$c" - \
            "$(echo "$o / $c" | bc -l)" "$o1" "$(echo "$kb / 1024" | bc -l)"
    else
        printf '%-26s %10.3f %10.3f %10.3f %12.1f %10.2f %10.3f %9.1f\n' "$count x ${w}x$h ${bits}-bit" "$o" "$m" "$c" \
            "$(echo "$m / $o" | bc -l)" "$(echo "$o / $c" | bc -l)" "$o1" "$(echo "$kb / 1024" | bc -l)"
    fi
    rm -rf "$master" "$work/enlarged"
done
echo
echo "until on the disk (the command, then sync): ours with its own flushes; the floor, cp -r of the folder as"
echo "a run leaves it; cp -r of the input; ImageMagick doing the same job"
printf '%-26s %10s %10s %10s %10s %10s %10s\n' "data set" "ours s" "floor s" "cp in s" "IM s" "ours/floor" "IM/ours"
printf '%s\n' "${ondisk[@]}"
fi

# A whole game at once: the same 12,000 frames as one folder, and as 300
# folders of 40 below one, each with its list file.
tree() { "$cli" --quiet --recursive --dx $dx --dy $dy --depth 32 "$work/run"; }
treemagick() {  # mogrify in every folder of the tree, as people script it
    find "$work/run" -name '*.bmp' -print0 | xargs -0 -n 200 bash -c 'mogrify -set background "%[pixel:p{0,0}]" \
        -extent "$0" -define bmp3:alpha=true -type TrueColorAlpha "${@/#/BMP3:}"' "${W}x${H}-$((dx / 2))-$dy"
}
W=$((128 + dx)); H=$((128 + dy))
one="$work/one"; treemaster="$work/tree"
mkdir -p "$one" "$treemaster"
$bin/bench/make_frames "$one" 12000 128 128 24
for f in $(seq 0 299); do
    folder=$(printf '%s/anim%03d/dir%03d' "$treemaster" $((f / 20)) "$f")
    mkdir -p "$folder"
    for i in $(seq 0 39); do
        ln "$one/$(printf 'frame%05d.bmp' $((f * 40 + i)))" "$folder/$(printf 'frame%05d.bmp' "$i")"
    done
    cp "$one/liste.txt" "$folder/"
done
: >"$work/t-one"; : >"$work/t-tree"; : >"$work/d-one"; : >"$work/d-tree"
for _ in $(seq "$repeats"); do
    timed "$one" ours >>"$work/t-one"
    timed "$treemaster" tree >>"$work/t-tree"
    to_disk=1 timed "$one" ours >>"$work/d-one"
    to_disk=1 timed "$treemaster" tree >>"$work/d-tree"
done
tm=$(timed "$treemaster" treemagick)
rm -rf "$work/run"; cp -r "$treemaster" "$work/run"
kbtree=$( { /usr/bin/time -f '%M' "$cli" --quiet --recursive --dx $dx --dy $dy --depth 32 "$work/run" >/dev/null; } 2>&1 | tail -1)
rm -rf "$work/run"; cp -r "$treemaster/anim000/dir000" "$work/run"
kbone=$( { /usr/bin/time -f '%M' "$cli" --quiet --dx $dx --dy $dy --depth 32 "$work/run" >/dev/null; } 2>&1 | tail -1)
o=$(median <"$work/t-one"); t=$(median <"$work/t-tree"); od=$(median <"$work/d-one"); td=$(median <"$work/d-tree")
echo
echo "a whole game: 300 folders of 40 frames (--recursive) against one folder of the same 12,000 frames"
echo "of 128x128 24-bit; mogrify over the tree through find | xargs; peak memory of the tree's run and of"
echo "one of its folders run alone"
printf '%-22s %10s %10s %10s %12s\n' "" "one s" "tree s" "tree/one" "IM/tree"
printf '%-22s %10.3f %10.3f %10.2f %12.1f\n' "in $(basename "${TMPDIR:-/tmp}")" "$o" "$t" "$(echo "$t / $o" | bc -l)" \
    "$(echo "$tm / $t" | bc -l)"
printf '%-22s %10.3f %10.3f %10.2f %12s\n' "until on the disk" "$od" "$td" "$(echo "$td / $od" | bc -l)" -
printf 'peak memory: the tree %.1f MB, one of its folders %.1f MB (%.2f times)\n' "$(echo "$kbtree / 1024" | bc -l)" \
    "$(echo "$kbone / 1024" | bc -l)" "$(echo "$kbtree / $kbone" | bc -l)"
