#!/bin/sh
# Big jobs for pictorix-batch: wall time and peak memory (the largest resident set, from
# GNU time) of
#
#   tree    a generated tree of BIG_JOBS_FILES (default 10000) small pictures, 100 a folder,
#           converted with --recursive --keep-tree --keep-going into a mirrored tree
#   large   two generated JPEG pictures of 20000 x 20000 (400 megapixels, 1.1 GiB each
#           decoded) halved by two workers with --memory 2500: each fits the budget alone,
#           both together do not, so they run one after the other; then the same with a
#           budget that holds both, for comparison
#   huge    one generated 96-megapixel JPEG (12000 x 8000) halved, next to vips resize 0.5
#   photos  seven photographs of 15-18 megapixels halved to JPEG quality 75 by two workers
#           (the JPEG job of peers.sh); BIG_JOBS_PHOTOS names a folder of JPEG files to
#           take instead of generated ones
#
#   bench/big_jobs.sh [PART...]     (default: all four)
#
# Environment: PICTORIX_BATCH (default: build/bin/pictorix-batch of this checkout),
# BIG_JOBS_WORK (scratch folder, default: a new temporary folder, removed at the end; the
# large part needs about 1 GB there). Needs GNU time, ImageMagick and vips (Debian packages
# time, imagemagick, libvips-tools).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
batch=${PICTORIX_BATCH:-$here/../build/bin/pictorix-batch}
files=${BIG_JOBS_FILES:-10000}
parts=${*:-"tree large huge photos"}

die() { echo "big_jobs.sh: $*" >&2; exit 2; }
[ -x "$batch" ] || die "pictorix-batch not found at $batch (build it, or set PICTORIX_BATCH)"
[ -x /usr/bin/time ] || die "GNU time is needed (Debian package time)"
im=$(command -v convert-im6.q16 || command -v convert || true)
[ -n "$im" ] || die "ImageMagick is needed to generate pictures"
command -v vips >/dev/null || die "vips is needed (Debian package libvips-tools)"

work=${BIG_JOBS_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/pictorix-big-jobs.XXXXXX")}
mkdir -p "$work"
trap 'if [ -z "${BIG_JOBS_WORK:-}" ]; then rm -rf "$work"; fi' EXIT
: >"$work/settings.ini"
printf 'resize;50;50;percents;percents;both\n' >"$work/half.acf"

# measure LABEL COMMAND...: runs the command under GNU time and prints its wall time and
# peak memory; the command's own output goes to $work/log.
measure() {
    label=$1
    shift
    if ! /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/log" 2>&1; then
        echo "  $label failed:" >&2
        tail -n 5 "$work/log" >&2
        return 0
    fi
    awk -v label="$label" '{ printf "  %-52s %8.2f s %8.0f MiB\n", label, $1, $2 / 1024 }' "$work/time"
}

# pictorix LABEL JOBS MEMORY OUTDIR FILE...: measures a conversion to JPEG quality 75 at
# half size (MEMORY empty: the default budget).
pictorix() {
    label=$1 jobs=$2 memory=$3 out=$4
    shift 4
    rm -rf "$out" && mkdir -p "$out"
    measure "$label" "$batch" --quiet --jobs "$jobs" ${memory:+--memory "$memory"} --settings "$work/settings.ini" \
        --set format.format=1 --set format.jpegquality=75 --set dest.dest=2 --set "dest.folder=$out/" \
        --set fileoptions.iffileexists=1 --actions "$work/half.acf" "$@"
}

for part in $parts; do
    case $part in
    tree)
        echo "tree: $files small pictures in folders of 100, --recursive --keep-tree --keep-going to PNG"
        src=$work/tree
        rm -rf "$src" && mkdir -p "$src"
        # Ten different small pictures, copied over the tree.
        i=0
        while [ $i -lt 10 ]; do
            "$im" -size 160x120 plasma:fractal -quality 90 "$work/small$i.jpg"
            i=$((i + 1))
        done
        # A folder of 100 at a time: one tee writes the ten copies of each picture.
        i=0
        while [ $i -lt "$files" ]; do
            folder=$src/$((i / 1000))/$((i / 100 % 10))
            mkdir -p "$folder"
            k=0
            while [ $k -lt 10 ] && [ $((i + k)) -lt "$files" ]; do
                names=""
                j=$((i + k))
                while [ $j -lt $((i + 100)) ] && [ $j -lt "$files" ]; do
                    names="$names $folder/p$j.jpg"
                    j=$((j + 10))
                done
                # shellcheck disable=SC2086
                tee $names <"$work/small$k.jpg" >/dev/null
                k=$((k + 1))
            done
            i=$((i + 100))
        done
        rm -rf "$work/tree-out" && mkdir -p "$work/tree-out"
        measure "pictorix-batch --recursive --keep-tree --keep-going" "$batch" --quiet --recursive --keep-tree \
            --keep-going --settings "$work/settings.ini" --set format.format=2 --set dest.dest=2 \
            --set "dest.folder=$work/tree-out/" "$src"
        echo "  outputs: $(find "$work/tree-out" -type f | wc -l)"
        rm -rf "$src" "$work/tree-out"
        ;;
    large)
        echo "large: two 20000 x 20000 JPEG (400 megapixels each) halved by two workers"
        "$im" -size 400x400 plasma:fractal -quality 92 "$work/seed.jpg"
        for n in 1 2; do
            vips zoom "$work/seed.jpg" "$work/large$n.jpg[Q=90]" 50 50
        done
        pictorix "pictorix-batch --jobs 2 --memory 2500 (one after the other)" 2 2500 "$work/large-out" \
            "$work/large1.jpg" "$work/large2.jpg"
        pictorix "pictorix-batch --jobs 2 --memory 6000 (both at once)" 2 6000 "$work/large-out" \
            "$work/large1.jpg" "$work/large2.jpg"
        rm -rf "$work/large1.jpg" "$work/large2.jpg" "$work/large-out"
        ;;
    huge)
        echo "huge: one 12000 x 8000 JPEG (96 megapixels) halved to JPEG quality 75"
        "$im" -size 400x400 plasma:fractal -resize 1200x800! -quality 92 "$work/seed96.jpg"
        vips resize "$work/seed96.jpg" "$work/huge.jpg[Q=92]" 10
        pictorix "pictorix-batch --jobs 1" 1 "" "$work/huge-out" "$work/huge.jpg"
        measure "vips resize 0.5 --kernel linear" vips resize "$work/huge.jpg" "$work/huge-vips.jpg[Q=75]" 0.5 \
            --kernel linear
        rm -rf "$work/huge.jpg" "$work/huge-vips.jpg" "$work/huge-out"
        ;;
    photos)
        src=$work/photos
        rm -rf "$src" && mkdir -p "$src"
        if [ -n "${BIG_JOBS_PHOTOS:-}" ]; then
            cp "$BIG_JOBS_PHOTOS"/*.jpg "$src/"
        else
            # As peers.sh makes them: a smooth, noisy base, turned and tinted per photo;
            # 5184 x 3456 (17.9 megapixels) and 4896 x 3264 (16.0) in turns.
            "$im" -size 1296x864 plasma:fractal -blur 0x2 -resize 5184x3456! -attenuate 0.4 +noise Gaussian \
                -quality 92 "$work/base.jpg"
            i=1
            while [ $i -le 7 ]; do
                case $((i % 4)) in 0) op=-flop ;; 1) op=-flip ;; 2) op="-rotate 180" ;; *) op=-negate ;; esac
                size=""
                [ $((i % 2)) -eq 0 ] && size="-resize 4896x3264!"
                # shellcheck disable=SC2086
                "$im" "$work/base.jpg" $op $size -modulate 100,$((80 + i * 3)),$((90 + i * 2)) -quality 92 \
                    "$src/photo$i.jpg"
                i=$((i + 1))
            done
        fi
        echo "photos: $(ls "$src" | wc -l) JPEG photographs halved to JPEG quality 75"
        pictorix "pictorix-batch --jobs 2" 2 "" "$work/photos-out" "$src"/*.jpg
        rm -rf "$src" "$work/photos-out"
        ;;
    *)
        die "unknown part $part (tree, large, huge, photos)"
        ;;
    esac
done
